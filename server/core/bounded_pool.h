#pragma once

#include "server/core/net.h"

#include <atomic>
#include <optional>
#include <type_traits>

#include "server/core/blocking_pool.h"

namespace corvane {

// A blocking pool that takes at most `maxJobs` jobs at a time, waiting and
// running together. A caller first asks for a place and refuses its request
// when there is none, so a burst is answered at once instead of queueing
// without end (and holding every request's memory meanwhile).
class BoundedPool {
public:
    BoundedPool(size_t threads, size_t maxJobs) : pool_(threads), maxJobs_(maxJobs) {}

    // A place in the pool, given back when it is destroyed.
    class Place {
    public:
        explicit Place(std::atomic<size_t>& jobs) : jobs_(&jobs) {}
        Place(Place&& other) noexcept : jobs_(std::exchange(other.jobs_, nullptr)) {}
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (jobs_) {
                jobs_->fetch_sub(1, std::memory_order_relaxed);
            }
        }

    private:
        std::atomic<size_t>* jobs_;
    };

    // nullopt when the pool is full.
    std::optional<Place> enter() {
        size_t jobs = jobs_.load(std::memory_order_relaxed);
        do {
            if (jobs >= maxJobs_) {
                return std::nullopt;
            }
        } while (!jobs_.compare_exchange_weak(jobs, jobs + 1, std::memory_order_relaxed));
        return Place(jobs_);
    }

    // Runs `work` on a pool thread; hold a Place while awaiting this.
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> run(F work) {
        return pool_.run(std::move(work));
    }

    void stop() { pool_.stop(); }

private:
    BlockingPool pool_;
    const size_t maxJobs_;
    std::atomic<size_t> jobs_{0};
};

}  // namespace corvane
