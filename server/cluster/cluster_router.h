#pragma once

#include "server/core/net.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "server/cluster/node_opener.h"
#include "server/cluster/node_sealer.h"
#include "server/cluster/redis_command_queue.h"
#include "server/rendezvous/hub.h"
#include "server/rendezvous/router.h"

namespace corvane::cluster {

// Rendezvous routing across the nodes of a cluster through Redis. Each node
// records which node holds a client ID ("corvane:loc:<id>", with a lifetime
// that the holder keeps renewing) and listens on its own channel
// ("corvane:node:<node>") for messages to deliver and for "kick" notices when
// an ID registers again elsewhere.
class ClusterRouter final : public rendezvous::Router {
public:
    // nullptr and `error` when Redis cannot be reached. `clusterKey` is a
    // secret every node shares (kept in the shared database); it signs the
    // messages between nodes.
    static std::unique_ptr<ClusterRouter> connect(const RedisAddress& redis, std::string nodeId,
                                                  std::string clusterKey, std::string& error);
    ~ClusterRouter() override;

    asio::awaitable<void> attach(const std::string& id, std::shared_ptr<rendezvous::Peer> peer) override;
    asio::awaitable<void> detach(const std::string& id, const rendezvous::Peer* peer) override;
    asio::awaitable<rendezvous::Delivery> deliver(const std::string& to, std::string_view text) override;
    asio::awaitable<std::vector<std::string>> online(const std::vector<std::string>& ids) override;

    ClusterRouter(RedisAddress address, std::string nodeId, std::string clusterKey);

private:
    bool start(std::string& error);
    // Sends the command `build` gives on the Redis command thread (which
    // builds commands in the order they were awaited) and resumes with what
    // `read` makes of its reply there. Both capture by reference only: the
    // awaiting coroutine's frame outlives them.
    template <class Build, class Read>
    asio::awaitable<std::invoke_result_t<Read, Reply>> onRedis(Build build, Read read);
    void listen();
    void onPush(const std::string& payload);
    void logDropped(const std::string& why);
    void renewLoop();

    RedisAddress address_;
    const std::string nodeId_;
    // Sealed on the command thread, opened on the subscriber thread.
    NodeSealer sealer_;
    NodeOpener opener_;
    int64_t lastDropLogMs_ = 0;
    uint64_t droppedSinceLog_ = 0;
    rendezvous::Hub hub_;
    RedisCommandQueue commands_;
    RedisConnection subscription_;
    std::thread subscriberThread_;
    std::thread renewThread_;
    std::atomic<bool> stopping_{false};
    std::mutex renewMutex_;
    std::condition_variable renewWake_;
};

}  // namespace corvane::cluster
