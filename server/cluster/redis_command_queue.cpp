/*
 * Runs every Redis command of a node on one thread: submit() appends to queued_ under the mutex
 * and wakes the thread, which takes up to kMaxBatch commands, builds their words outside the lock,
 * sends them as one pipeline and hands each reply back in order.
 */
#include "server/cluster/redis_command_queue.h"

namespace corvane::cluster {

namespace {

// Bounds the memory of one batch and the wait of a command queued behind a
// burst (the renewal of every held location comes at once).
constexpr size_t kMaxBatch = 512;

}  // namespace

RedisCommandQueue::RedisCommandQueue(RedisAddress address)
    : connection_(std::move(address), RedisConnection::Use::Commands) {}

RedisCommandQueue::~RedisCommandQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the wait cannot miss it; the thread finishes a batch already in
        // flight, then returns.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool RedisCommandQueue::start(std::string& error) {
    if (!connection_.open(error)) {
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void RedisCommandQueue::submit(std::unique_ptr<RedisCommand> command) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(command));
    }
    wake_.notify_one();
}

void RedisCommandQueue::run() {
    std::vector<std::unique_ptr<RedisCommand>> batch;
    std::vector<std::vector<std::string>> words;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (stopping_) {
                return;
            }
            while (!queued_.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(queued_.front()));
                queued_.pop_front();
            }
        }
        words.clear();
        for (const auto& command : batch) {
            try {
                words.push_back(command->build());
            } catch (const std::exception&) {
                // A build that throws becomes an empty command, which is not sent, so the replies
                // stay lined up with the batch and that command's done() gets nullptr.
                words.emplace_back();
            }
        }
        std::vector<Reply> replies = connection_.pipeline(words);
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i]->done(std::move(replies[i]));
        }
        batch.clear();
    }
}

}  // namespace corvane::cluster
