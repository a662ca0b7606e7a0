/*
 * Joins a blocking stream to hiredis's formatter and reply reader. open() connects and, when a
 * password is set, sends AUTH before anything else. pipeline() writes every pending command at
 * once and reads the replies in order, reopening a broken connection once; command() is a
 * one-command pipeline and nextPush() reads one subscription reply. receive() feeds bytes to the
 * reader until it yields a whole reply.
 */
#include "server/cluster/redis_connection.h"

#include <hiredis/hiredis.h>

namespace corvane::cluster {

namespace {

// A Redis that answers nothing for this long is taken as gone; the
// subscription waits without limit, since a quiet channel is normal.
constexpr auto kCommandReplyTimeout = std::chrono::seconds(5);

}  // namespace

void ReplyFree::operator()(redisReply* r) const { freeReplyObject(r); }
void RedisConnection::ReaderFree::operator()(redisReader* r) const { redisReaderFree(r); }

RedisConnection::RedisConnection(RedisAddress address, Use use) : address_(std::move(address)), use_(use) {}

RedisConnection::~RedisConnection() = default;

bool RedisConnection::open(std::string& error) {
    // A fresh reader on each open: bytes half-parsed from a broken connection must not join
    // replies from the new one.
    reader_.reset(redisReaderCreate());
    const auto readTimeout = use_ == Use::Commands ? kCommandReplyTimeout : std::chrono::seconds(0);
    if (!reader_ || !stream_.open(address_, readTimeout, error)) {
        error = "cannot connect to Redis at " + address_.host + ":" + std::to_string(address_.port) + ": " + error;
        return false;
    }
    if (!address_.password.empty()) {
        std::vector<std::string> auth{"AUTH"};
        // With a user, AUTH takes user and password; without one, just the password.
        if (!address_.user.empty()) {
            auth.push_back(address_.user);
        }
        auth.push_back(address_.password);
        std::string formatted;
        const bool sent = format(auth, formatted) && stream_.writeAll(formatted.data(), formatted.size());
        const Reply r = sent ? receive() : nullptr;
        if (!r) {
            error = "no answer from Redis at " + address_.host + ":" + std::to_string(address_.port) +
                    (address_.tls ? "" : " (a Redis that speaks TLS only needs rediss://)");
            return false;
        }
        if (r->type == REDIS_REPLY_ERROR) {
            error = "Redis refused the password";
            return false;
        }
    }
    return true;
}

bool RedisConnection::format(const std::vector<std::string>& args, std::string& out) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    argv.reserve(args.size());
    lengths.reserve(args.size());
    for (const auto& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    char* formatted = nullptr;
    // Lengths are passed explicitly, so arguments may hold any bytes, zeros included.
    const int size = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lengths.data());
    if (size < 0) {
        return false;
    }
    const std::unique_ptr<char, decltype(&redisFreeCommand)> owner(formatted, redisFreeCommand);
    out.append(formatted, static_cast<size_t>(size));
    return true;
}

Reply RedisConnection::receive() {
    char buffer[16 * 1024];
    for (;;) {
        void* reply = nullptr;
        if (redisReaderGetReply(reader_.get(), &reply) != REDIS_OK) {
            stream_.close();  // out of step with the replies: never reuse it
            return nullptr;
        }
        if (reply) {
            return Reply(static_cast<redisReply*>(reply));
        }
        const size_t n = stream_.readSome(buffer, sizeof buffer);
        // A read of 0 means the stream ended, failed or timed out; the caller sees a missing
        // reply.
        if (n == 0 || redisReaderFeed(reader_.get(), buffer, n) != REDIS_OK) {
            return nullptr;
        }
    }
}

Reply RedisConnection::command(const std::vector<std::string>& args) {
    return std::move(pipeline({args}).front());
}

std::vector<Reply> RedisConnection::pipeline(const std::vector<std::vector<std::string>>& commands) {
    std::vector<Reply> replies(commands.size());
    size_t answered = 0;  // replies are in for the commands before this one
    std::string out;
    // At most two attempts: the second runs only when commands are still unanswered, reopening a
    // closed stream first. For A, B, C with the connection failing after A's reply, the second
    // attempt writes only B and C.
    for (int attempt = 0; attempt < 2 && answered < commands.size(); ++attempt) {
        if (!stream_.isOpen()) {
            std::string ignored;
            if (!open(ignored)) {
                break;
            }
        }
        out.clear();
        std::vector<bool> sent(commands.size(), false);
        for (size_t i = answered; i < commands.size(); ++i) {
            // Commands already answered are not written again; an empty or unformattable one is
            // marked unsent and stays nullptr.
            sent[i] = !commands[i].empty() && format(commands[i], out);
        }
        if (!stream_.writeAll(out.data(), out.size())) {
            // A failed write leaves the stream broken, so the next attempt reopens it and resends
            // from `answered`.
            continue;
        }
        for (; answered < commands.size(); ++answered) {
            if (!sent[answered]) {
                // An unsent command gets no reply from Redis, so none is read for it.
                continue;
            }
            Reply r = receive();
            if (!r) {
                break;  // the connection failed: the rest go once more on a new one
            }
            // An error reply is still read, using up its slot, but left as nullptr.
            if (r->type != REDIS_REPLY_ERROR) {
                replies[answered] = std::move(r);
            }
        }
    }
    return replies;
}

Reply RedisConnection::nextPush() { return stream_.isOpen() ? receive() : nullptr; }

void RedisConnection::shutdown() { stream_.shutdown(); }

}  // namespace corvane::cluster
