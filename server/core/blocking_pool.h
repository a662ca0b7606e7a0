#pragma once

#include "server/core/net.h"

#include "server/core/offload.h"

#include <type_traits>

namespace corvane {

// Threads for blocking work (database calls, password hashing), so network
// threads never wait on them. The pool's size bounds how many Argon2 hashes
// (64 MiB each) run at once.
class BlockingPool {
public:
    explicit BlockingPool(size_t threads) : pool_(threads) {}
    ~BlockingPool() { stop(); }

    // Runs `work` on a pool thread; the awaiting coroutine resumes on its own
    // executor. Exceptions of `work` are rethrown there.
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> run(F work) {
        return offload(pool_.get_executor(), std::move(work));
    }

    void stop() {
        pool_.stop();
        pool_.join();
    }

private:
    asio::thread_pool pool_;
};

}  // namespace corvane
