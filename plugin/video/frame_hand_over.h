// Encoded frames on their way from a producer thread (the service client's
// reader or the engine's capture thread) to the UI thread: a bounded pending
// list, and a wake-up of the UI thread after every frame. A busy UI thread
// loses the oldest frames, key frames included, rather than falling behind.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {

struct PendingFrame {
    std::vector<uint8_t> data;
    bool key = false;
};

class FrameHandOver {
public:
    static constexpr size_t kMaxPending = 8;
    static constexpr size_t kDropped = 4;

    // wake is called on the producer's thread after every frame.
    explicit FrameHandOver(std::function<void()> wake) : wake_(std::move(wake)) {}

    // Any thread. With more than kMaxPending frames pending, the kDropped
    // oldest go first.
    void push(std::vector<uint8_t> data, bool key);
    // UI thread. Everything pending, oldest first.
    std::vector<PendingFrame> takeAll();
    size_t pending() const;

private:
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::vector<PendingFrame> frames_;
};

}  // namespace corvane
