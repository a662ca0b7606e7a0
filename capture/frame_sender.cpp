#include "capture/frame_sender.h"

namespace corvane {

FrameSender::~FrameSender() {
    stop();
}

void FrameSender::setSink(FrameSink sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

void FrameSender::start() {
    std::lock_guard lock(queueMutex_);
    if (running_) {
        return;
    }
    running_ = true;
    thread_ = std::thread([this] { _run(); });
}

void FrameSender::stop() {
    {
        std::lock_guard lock(queueMutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(queueMutex_);
    queue_.clear();
}

void FrameSender::push(EncodedFrame&& frame) {
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.size() > kQueueLimit) {
            for (size_t dropped = 0; dropped < kDropBatch && !queue_.empty() && !queue_.front().key;
                 ++dropped) {
                queue_.pop_front();
            }
        }
        queue_.push_back(std::move(frame));
    }
    wake_.notify_one();
}

size_t FrameSender::queued() const {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

void FrameSender::_run() {
    for (;;) {
        EncodedFrame frame;
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
            if (!running_) {
                return;
            }
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        FrameSink sink;
        {
            std::lock_guard lock(sinkMutex_);
            sink = sink_;
        }
        if (sink) {
            sink(frame.key, frame.data.data(), frame.data.size());
        }
    }
}

}  // namespace corvane
