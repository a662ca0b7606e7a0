#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace corvane::cluster {

struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string password;
};

// "redis://[:password@]host[:port]"; nullopt when malformed.
std::optional<RedisAddress> parseRedisUrl(const std::string& url);

struct ReplyFree {
    void operator()(redisReply* r) const;
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// One blocking hiredis connection, used by one owner thread; only shutdown()
// may be called from another. A broken connection is reopened once before a
// command fails.
class RedisConnection {
public:
    explicit RedisConnection(RedisAddress address) : address_(std::move(address)) {}
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    bool open(std::string& error);
    // Binary-safe command; nullptr on failure (connection or Redis error).
    Reply command(const std::vector<std::string>& args);
    // Blocks for the next pushed reply of a subscription; nullptr when the
    // connection ended.
    Reply nextPush();
    // Unblocks nextPush from another thread; the connection stays closed.
    void shutdown();

private:
    bool reopen();

    RedisAddress address_;
    std::mutex mutex_;  // guards ctx_ replacement against shutdown()
    bool shutDown_ = false;
    redisContext* ctx_ = nullptr;
};

}  // namespace corvane::cluster
