#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/cluster/redis_stream.h"

struct redisReader;
struct redisReply;

namespace corvane::cluster {

struct ReplyFree {
    void operator()(redisReply* r) const;
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// One blocking Redis connection (plain or TLS), used by one owner thread;
// only shutdown() may be called from another. hiredis formats the commands
// and parses the replies; the bytes travel over our own stream, because the
// hiredis of our platforms speaks no TLS. A broken connection is reopened
// once before a command fails.
class RedisConnection {
public:
    enum class Use { Commands, Subscription };

    RedisConnection(RedisAddress address, Use use);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    bool open(std::string& error);
    // Binary-safe command; nullptr on failure (connection or Redis error).
    Reply command(const std::vector<std::string>& args);
    // The commands written in one go, then their replies read in order: one
    // reply per command, nullptr where it failed. An empty command is not
    // sent and gets nullptr. A connection that breaks on the way is reopened
    // once, and the commands still unanswered are sent again.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>>& commands);
    // Blocks for the next pushed reply of a subscription; nullptr when the
    // connection ended.
    Reply nextPush();
    // Unblocks nextPush from another thread; the connection stays closed.
    void shutdown();

private:
    struct ReaderFree {
        void operator()(redisReader* r) const;
    };

    static bool format(const std::vector<std::string>& args, std::string& out);
    Reply receive();

    const RedisAddress address_;
    const Use use_;
    RedisStream stream_;
    std::unique_ptr<redisReader, ReaderFree> reader_;
};

}  // namespace corvane::cluster
