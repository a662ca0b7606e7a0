#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/cluster/redis_connection.h"

namespace corvane::cluster {

// One command for the queue. Both calls happen on the queue's thread.
class RedisCommand {
public:
    virtual ~RedisCommand() = default;
    // The command's words, built when its batch is formed: commands are built
    // in the order they were submitted, and Redis runs them in that order.
    // Empty: nothing to send (done() then gets nullptr).
    virtual std::vector<std::string> build() = 0;
    // Its reply; nullptr when the command failed or Redis answered an error.
    virtual void done(Reply reply) = 0;
};

// The commands of one node to Redis, on one connection and one thread. The
// thread takes everything queued at once (up to a batch limit), writes it in
// one go and reads the replies in order: while one batch travels, the next
// one gathers, so the rate is bounded by Redis, not by round trips.
class RedisCommandQueue {
public:
    explicit RedisCommandQueue(RedisAddress address);
    ~RedisCommandQueue();
    RedisCommandQueue(const RedisCommandQueue&) = delete;
    RedisCommandQueue& operator=(const RedisCommandQueue&) = delete;

    // Connects and starts the thread.
    bool start(std::string& error);
    // Any thread. Commands still queued when the queue is destroyed are
    // dropped without done().
    void submit(std::unique_ptr<RedisCommand> command);

private:
    void run();

    RedisConnection connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<RedisCommand>> queued_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane::cluster
