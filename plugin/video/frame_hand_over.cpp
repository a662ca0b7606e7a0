#include "plugin/video/frame_hand_over.h"

namespace corvane {

void FrameHandOver::push(std::vector<uint8_t> data, bool key) {
    {
        std::lock_guard lock(mutex_);
        // With 9 pending, the oldest 4 go and the new frame makes 6. wake_ is called after the
        // lock is released.
        if (frames_.size() > kMaxPending) {
            frames_.erase(frames_.begin(), frames_.begin() + kDropped);
        }
        frames_.push_back(PendingFrame{std::move(data), key});
    }
    wake_();
}

std::vector<PendingFrame> FrameHandOver::takeAll() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty and returns the frames oldest first.
    return std::exchange(frames_, {});
}

size_t FrameHandOver::pending() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

}  // namespace corvane
