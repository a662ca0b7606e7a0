#pragma once

#include "server/core/net.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

// The timeouts of every connection on one wheel of one-second slots, turned
// by a single timer: a connection costs a weak reference in one slot instead
// of a timer of its own. An entry is asked again when its second comes;
// traffic in between only moves a timestamp in the connection, so a busy
// connection never touches the wheel. The entries of one second are asked in
// slices spread across that second.
class TimerWheel {
public:
    class Entry {
    public:
        virtual ~Entry() = default;
        // On the wheel's executor, when the second asked for (or, for far
        // seconds, a lap earlier) has come: touch only atomics here and post
        // real work to the connection's own executor. Returns the second to be
        // asked again, or 0 to leave the wheel.
        virtual uint32_t onWheelTick(uint32_t now) = 0;
    };

    explicit TimerWheel(asio::io_context& io) : timer_(io) {}

    // Seconds since the wheel started (from 1); any thread.
    uint32_t now() const { return now_.load(std::memory_order_relaxed); }
    // Asks `entry` at `second`; any thread.
    void schedule(const std::shared_ptr<Entry>& entry, uint32_t second);
    // Starts turning; the wheel stops with its io_context.
    void start();

private:
    asio::awaitable<void> turn();
    void place(std::weak_ptr<Entry> entry, uint32_t second);

    static constexpr size_t kSlots = 64;
    // A second's entries are asked in up to this many slices across it...
    static constexpr size_t kSlicesPerSecond = 20;
    // ...of at least this many entries each.
    static constexpr size_t kMinSlice = 64;
    std::mutex mutex_;
    std::array<std::vector<std::weak_ptr<Entry>>, kSlots> slots_;
    std::atomic<uint32_t> now_{1};
    asio::steady_timer timer_;
};

}  // namespace corvane
