/*
 * Routes messages to peers across server nodes through Redis. Each attached peer id has a Redis
 * key naming the node that holds it; the key is renewed periodically and released on detach.
 * Delivery to a peer attached here goes straight to the in-process hub. Otherwise the frame is
 * sealed and a Lua script looks up the owner and publishes on that node's channel in one round
 * trip. A subscriber thread reads this node's channel and applies kicks and frames to local peers,
 * while a renew thread keeps the location keys alive.
 */
#include "server/cluster/cluster_router.h"

#include <hiredis/hiredis.h>

#include <chrono>

#include "server/core/crypto.h"
#include "server/core/log.h"

namespace corvane::cluster {

namespace {

// A key lasts three renew intervals (300 s against 100 s), so a live node keeps its keys through a
// late renewal. Keys of a node that stops renewing vanish within 300 seconds.
constexpr int kLocationLifetimeSeconds = 300;
constexpr auto kRenewInterval = std::chrono::seconds(100);

std::string locationKey(const std::string& id) { return "corvane:loc:" + id; }
constexpr const char* kNodeChannelPrefix = "corvane:node:";
std::string nodeChannel(const std::string& node) { return kNodeChannelPrefix + node; }

// Deletes the location only while it still names this node.
constexpr const char* kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) end return 0";
// Publishes ARGV[2] on the channel of the node that holds KEYS[1] unless
// none or this node (ARGV[1]) does: the lookup and the publish in one round
// trip. The number of listeners, or -1.
const std::string& forwardScript() {
    // Splicing the prefix into the Lua text keeps the script's channel name identical to the one
    // nodeChannel builds. The script is built once, on first use.
    static const std::string script = std::string("local node = redis.call('get', KEYS[1]) "
                                                  "if not node or node == ARGV[1] then return -1 end "
                                                  "return redis.call('publish', '") +
                                      kNodeChannelPrefix + "' .. node, ARGV[2])";
    return script;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Completion for commands whose reply is not needed.
bool ignoreReply(Reply) { return true; }

// Nil, error and integer replies all read as "no string".
std::optional<std::string> replyString(const Reply& r) {
    if (r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS)) {
        return std::string(r->str, r->len);
    }
    return std::nullopt;
}

}  // namespace

// A separate subscription connection is needed because a Redis connection in subscribe mode
// accepts only subscription commands.
ClusterRouter::ClusterRouter(RedisAddress address, std::string nodeId, std::string clusterKey)
    : address_(std::move(address)),
      nodeId_(std::move(nodeId)),
      sealer_(clusterKey, nodeId_),
      opener_(clusterKey),
      commands_(address_),
      subscription_(address_, RedisConnection::Use::Subscription) {}

std::unique_ptr<ClusterRouter> ClusterRouter::connect(const RedisAddress& redis, std::string nodeId,
                                                      std::string clusterKey, std::string& error) {
    if (nodeId.empty()) {
        // An empty node id becomes 8 random bytes, 16 hex characters, so each such process joins
        // under a fresh name.
        nodeId = hexEncode(randomBytes(8));
    }
    auto router = std::make_unique<ClusterRouter>(redis, std::move(nodeId), std::move(clusterKey));
    // On failure the router is destroyed, and its destructor joins only the threads that were
    // started.
    if (!router->start(error)) {
        return nullptr;
    }
    return router;
}

bool ClusterRouter::start(std::string& error) {
    if (!subscription_.open(error)) {
        return false;
    }
    // The subscription exists before any location can name this node, so frames published to this
    // node as soon as it attaches a peer reach the listener.
    if (!subscription_.command({"SUBSCRIBE", nodeChannel(nodeId_)})) {
        error = "cannot subscribe to this node's Redis channel";
        return false;
    }
    if (!commands_.start(error)) {
        return false;
    }
    // Both threads capture this, and the destructor joins them before the members are destroyed.
    subscriberThread_ = std::thread([this] { listen(); });
    renewThread_ = std::thread([this] { renewLoop(); });
    logInfo("cluster node " + nodeId_ + " joined through Redis at " + address_.host + ":" +
            std::to_string(address_.port) + (address_.tls ? " (TLS)" : ""));
    return true;
}

ClusterRouter::~ClusterRouter() {
    // stopping_ is set first, then the renew loop is woken and the subscription shut down, so that
    // listen sees stopping_ when its read fails.
    stopping_ = true;
    renewWake_.notify_all();
    subscription_.shutdown();
    for (std::thread* t : {&subscriberThread_, &renewThread_}) {
        if (t->joinable()) {
            t->join();
        }
    }
}

namespace {

// Adapts a pair of callables to the RedisCommand interface so lambdas can be submitted.
template <class Build, class Done>
class CommandOf final : public RedisCommand {
public:
    CommandOf(Build build, Done done) : build_(std::move(build)), done_(std::move(done)) {}
    std::vector<std::string> build() override { return build_(); }
    void done(Reply reply) override { done_(std::move(reply)); }

private:
    Build build_;
    Done done_;
};

template <class Build, class Done>
std::unique_ptr<RedisCommand> makeCommand(Build build, Done done) {
    return std::make_unique<CommandOf<Build, Done>>(std::move(build), std::move(done));
}

}  // namespace

// Turns callback-style submission into an awaitable. The reply is converted by read inside the
// completion, read is called again with nullptr if it throws, and the result is dispatched to the
// awaiting coroutine's executor. Build lambdas that capture by reference depend on the coroutine
// staying suspended until that completion.
template <class Build, class Read>
asio::awaitable<std::invoke_result_t<Read, Reply>> ClusterRouter::onRedis(Build build, Read read) {
    using R = std::invoke_result_t<Read, Reply>;
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
        [this](auto handler, Build build, Read read) {
            commands_.submit(makeCommand(
                std::move(build), [handler = std::move(handler), read = std::move(read)](Reply reply) mutable {
                    // Should reading throw, the result is the one of a failed command.
                    R result = [&] {
                        try {
                            return read(std::move(reply));
                        } catch (const std::exception&) {
                            return read(nullptr);
                        }
                    }();
                    // Dispatching on the handler's executor resumes the coroutine there instead of
                    // on the thread that completed the Redis command.
                    auto target = asio::get_associated_executor(handler);
                    asio::dispatch(target, [handler = std::move(handler), result = std::move(result)]() mutable {
                        handler(std::move(result));
                    });
                }));
        },
        asio::use_awaitable, std::move(build), std::move(read));
}

asio::awaitable<void> ClusterRouter::attach(const std::string& id, std::shared_ptr<rendezvous::Peer> peer) {
    // A second attach of the same id replaces the local peer, and the old peer is told it was
    // replaced.
    if (auto previous = hub_.attach(id, peer)) {
        previous->replace();
    }
    const auto previousNode = co_await onRedis(
        [&] {
            // SET with GET stores this node and returns the old owner in one step. Example: the id
            // is held by node A and attaches on node B; the reply is "A" and B publishes a kick to
            // A.
            return std::vector<std::string>{
                "SET", locationKey(id), nodeId_, "EX", std::to_string(kLocationLifetimeSeconds), "GET"};
        },
        [](Reply r) { return replyString(r); });
    // When there was no owner, or the owner is this node, there is nobody to kick; the local hub
    // has already handled the replacement.
    if (previousNode && *previousNode != nodeId_) {
        co_await onRedis(
            [&] {
                return std::vector<std::string>{"PUBLISH", nodeChannel(*previousNode),
                                                sealer_.seal(NodeKick{id}, nowMs())};
            },
            ignoreReply);
    }
}

asio::awaitable<void> ClusterRouter::detach(const std::string& id, const rendezvous::Peer* peer) {
    // The hub refuses when this peer is no longer the attached one. The location, which may now
    // describe a newer attach, is then left untouched.
    if (!hub_.detach(id, peer)) {
        co_return;
    }
    co_await onRedis(
        [&] { return std::vector<std::string>{"EVAL", kReleaseScript, "1", locationKey(id), nodeId_}; },
        ignoreReply);
}

asio::awaitable<rendezvous::Delivery> ClusterRouter::deliver(const std::string& to, std::string_view text) {
    if (const auto peer = hub_.find(to)) {
        // A local peer that refuses the text gives Dropped rather than falling back to Redis.
        co_return peer->deliver(text) ? rendezvous::Delivery::Delivered : rendezvous::Delivery::Dropped;
    }
    co_return co_await onRedis(
        [&] {
            // The script returns -1 when no node, or this node, holds the key. Both read as
            // Offline, because a local holder would already have been found in the hub.
            return std::vector<std::string>{"EVAL",   forwardScript(), "1", locationKey(to),
                                            nodeId_, sealer_.seal(NodeFrame{to, std::string(text)}, nowMs())};
        },
        [](Reply receivers) {
            // Nobody listening: that node is gone and its entries are stale.
            return receivers && receivers->type == REDIS_REPLY_INTEGER && receivers->integer > 0
                       ? rendezvous::Delivery::Delivered
                       : rendezvous::Delivery::Offline;
        });
}

// Ids attached here count as online without asking Redis; the rest are checked with one MGET.
asio::awaitable<std::vector<std::string>> ClusterRouter::online(const std::vector<std::string>& ids) {
    std::vector<std::string> remote;
    for (const auto& id : ids) {
        if (!hub_.find(id)) {
            remote.push_back(id);
        }
    }
    std::vector<bool> remoteOnline(remote.size(), false);
    if (!remote.empty()) {
        remoteOnline = co_await onRedis(
            [&] {
                std::vector<std::string> args{"MGET"};
                for (const auto& id : remote) {
                    args.push_back(locationKey(id));
                }
                return args;
            },
            [&](Reply r) {
                std::vector<bool> found(remote.size(), false);
                // A reply of another shape or length leaves every remote id offline.
                if (r && r->type == REDIS_REPLY_ARRAY && r->elements == remote.size()) {
                    for (size_t i = 0; i < r->elements; ++i) {
                        found[i] = r->element[i]->type == REDIS_REPLY_STRING;
                    }
                }
                return found;
            });
    }
    std::vector<std::string> result;
    size_t next = 0;
    // remote keeps the order of ids, so one cursor walks both lists, and the result keeps the
    // input order.
    for (const auto& id : ids) {
        if (next < remote.size() && remote[next] == id) {
            if (remoteOnline[next++]) {
                result.push_back(id);
            }
        } else {
            result.push_back(id);
        }
    }
    co_return result;
}

void ClusterRouter::listen() {
    while (!stopping_) {
        // Blocks until a push arrives. A null reply means the connection failed or was shut down.
        const Reply push = subscription_.nextPush();
        if (!push) {
            if (stopping_) {
                return;
            }
            // Redis went away: reconnect and subscribe again.
            logWarn("Redis subscription lost; reconnecting");
            // Reconnection is tried once a second. Messages published meanwhile are lost, since
            // Redis pub/sub does not store them.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::string error;
            if (subscription_.open(error)) {
                subscription_.command({"SUBSCRIBE", nodeChannel(nodeId_)});
            }
            continue;
        }
        // ["message", channel, payload]
        if (push->type == REDIS_REPLY_ARRAY && push->elements == 3 && push->element[2]->type == REDIS_REPLY_STRING) {
            onPush(std::string(push->element[2]->str, push->element[2]->len));
        }
    }
}

void ClusterRouter::onPush(const std::string& payload) {
    std::string why;
    // A payload that fails to open is only counted and logged, never applied.
    const auto message = opener_.open(payload, nowMs(), why);
    if (!message) {
        logDropped(why);
        return;
    }
    if (const auto* kick = std::get_if<NodeKick>(&*message)) {
        if (const auto peer = hub_.find(kick->id)) {
            // A kick means the id was attached on another node later: it is removed from the hub
            // here and the local peer is told it was replaced.
            hub_.detach(kick->id, peer.get());
            peer->replace();
        }
    } else if (const auto& frame = std::get<NodeFrame>(*message); const auto peer = hub_.find(frame.to)) {
        peer->deliver(frame.frame);
    }
}

void ClusterRouter::logDropped(const std::string& why) {
    // Whoever can publish on Redis could otherwise fill the log.
    constexpr int64_t kLogIntervalMs = 10'000;
    // The counters are touched only through onPush, which runs on the listener thread.
    ++droppedSinceLog_;
    const int64_t now = nowMs();
    // At most one line is written per 10 seconds; it reports every drop since the previous line,
    // and drops after that line stay counted until the next one.
    if (now - lastDropLogMs_ >= kLogIntervalMs) {
        logWarn("dropped " + std::to_string(droppedSinceLog_) + " cluster message(s); the last: " + why);
        lastDropLogMs_ = now;
        droppedSinceLog_ = 0;
    }
}

void ClusterRouter::renewLoop() {
    std::unique_lock lock(renewMutex_);
    // wait_for with a predicate returns true once stopping_ is set, which ends the loop.
    // Otherwise, every 100 seconds each local id is re-set with a fresh 300-second expiry, and the
    // replies are ignored.
    while (!renewWake_.wait_for(lock, kRenewInterval, [this] { return stopping_.load(); })) {
        for (const auto& id : hub_.ids()) {
            commands_.submit(makeCommand(
                [this, id] {
                    return std::vector<std::string>{"SET", locationKey(id), nodeId_, "EX",
                                                    std::to_string(kLocationLifetimeSeconds)};
                },
                ignoreReply));
        }
    }
}

}  // namespace corvane::cluster
