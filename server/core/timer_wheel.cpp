#include "server/core/timer_wheel.h"

#include <algorithm>

namespace corvane {

void TimerWheel::schedule(const std::shared_ptr<Entry>& entry, uint32_t second) { place(entry, second); }

void TimerWheel::place(std::weak_ptr<Entry> entry, uint32_t second) {
    // A second already passed is served at the next turn.
    second = std::max(second, now() + 1);
    std::lock_guard lock(mutex_);
    slots_[second % kSlots].push_back(std::move(entry));
}

void TimerWheel::start() { asio::co_spawn(timer_.get_executor(), turn(), asio::detached); }

asio::awaitable<void> TimerWheel::turn() {
    const auto origin = std::chrono::steady_clock::now();
    std::vector<std::weak_ptr<Entry>> due;
    for (uint32_t second = now() + 1;; ++second) {
        // From the start, not from the last turn: a late turn does not drift.
        const auto secondStart = origin + std::chrono::seconds(second - 1);
        timer_.expires_at(secondStart);
        boost::system::error_code ec;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
        now_.store(second, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            due.swap(slots_[second % kSlots]);
        }
        // Connections opened in the same second share a slot: asked all at
        // once, thousands of pings (and the pongs they bring back) would queue
        // in front of the relays on every thread. Spread over the second, each
        // slice is a short burst.
        const size_t perSlice = std::max(kMinSlice, (due.size() + kSlicesPerSecond - 1) / kSlicesPerSecond);
        for (size_t asked = 0, slice = 0; asked < due.size(); ++slice) {
            if (slice > 0) {
                timer_.expires_at(secondStart + slice * std::chrono::milliseconds(1000 / kSlicesPerSecond));
                co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    co_return;
                }
            }
            for (const size_t end = std::min(due.size(), asked + perSlice); asked < end; ++asked) {
                auto& weak = due[asked];
                if (const auto entry = weak.lock()) {
                    if (const uint32_t next = entry->onWheelTick(second)) {
                        place(std::move(weak), next);
                    }
                }
            }
        }
        due.clear();
    }
}

}  // namespace corvane
