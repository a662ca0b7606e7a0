#include "server/cluster/redis_connection.h"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

namespace corvane::cluster {

void ReplyFree::operator()(redisReply* r) const { freeReplyObject(r); }

std::optional<RedisAddress> parseRedisUrl(const std::string& url) {
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme)) {
        return std::nullopt;
    }
    std::string rest = url.substr(scheme.size());
    RedisAddress a;
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        rest.resize(slash);
    }
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        std::string auth = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = auth.find(':');
        a.password = colon == std::string::npos ? auth : auth.substr(colon + 1);
    }
    if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        try {
            size_t used = 0;
            a.port = std::stoi(rest.substr(colon + 1), &used);
            if (used != rest.size() - colon - 1 || a.port <= 0 || a.port > 65535) {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
        rest.resize(colon);
    }
    if (!rest.empty()) {
        a.host = rest;
    }
    return a;
}

RedisConnection::~RedisConnection() {
    if (ctx_) {
        redisFree(ctx_);
    }
}

bool RedisConnection::open(std::string& error) {
    redisContext* fresh = redisConnectWithTimeout(address_.host.c_str(), address_.port, timeval{5, 0});
    {
        std::lock_guard lock(mutex_);
        if (ctx_) {
            redisFree(ctx_);
        }
        ctx_ = fresh;
        if (shutDown_ && ctx_) {
            ::shutdown(ctx_->fd, SHUT_RDWR);
        }
    }
    if (!ctx_ || ctx_->err) {
        error = std::string("cannot connect to Redis at ") + address_.host + ":" + std::to_string(address_.port) +
                ": " + (ctx_ ? ctx_->errstr : "out of memory");
        return false;
    }
    if (!address_.password.empty()) {
        const Reply r(static_cast<redisReply*>(redisCommand(ctx_, "AUTH %s", address_.password.c_str())));
        if (!r || r->type == REDIS_REPLY_ERROR) {
            error = "Redis refused the password";
            return false;
        }
    }
    return true;
}

bool RedisConnection::reopen() {
    std::string ignored;
    return open(ignored);
}

Reply RedisConnection::command(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ctx_ || ctx_->err) {
            if (!reopen()) {
                return nullptr;
            }
        }
        Reply r(static_cast<redisReply*>(
            redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lengths.data())));
        if (r) {
            return r->type == REDIS_REPLY_ERROR ? nullptr : std::move(r);
        }
    }
    return nullptr;
}

Reply RedisConnection::nextPush() {
    void* reply = nullptr;
    if (!ctx_ || redisGetReply(ctx_, &reply) != REDIS_OK) {
        return nullptr;
    }
    return Reply(static_cast<redisReply*>(reply));
}

void RedisConnection::shutdown() {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    if (ctx_) {
        ::shutdown(ctx_->fd, SHUT_RDWR);
    }
}

}  // namespace corvane::cluster
