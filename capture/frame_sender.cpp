/*
 * A sender thread takes frames from the front of queue_ and hands each one to a copy of the sink,
 * while push applies the dropping rules of _makeRoom under queueMutex_. The sink runs with neither
 * mutex held, so a slow consumer never holds up push. keyFrameNeeded_ is called outside the lock,
 * and only when dropping starts.
 */
#include "capture/frame_sender.h"

namespace corvane {

FrameSender::FrameSender(std::function<void()> keyFrameNeeded) : keyFrameNeeded_(std::move(keyFrameNeeded)) {}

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
        // running_ changes under the lock, so _run's wait predicate cannot miss it. Frames still
        // queued at stop are thrown away, not sent, and clearing awaitingKey_ lets a later start
        // begin fresh.
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(queueMutex_);
    _clear();
    awaitingKey_ = false;
}

void FrameSender::push(EncodedFrame&& frame) {
    bool askForKey = false;
    {
        std::lock_guard lock(queueMutex_);
        const bool wasAwaiting = awaitingKey_;
        if (_makeRoom(frame)) {
            queuedBytes_ += frame.data.size();
            queue_.push_back(std::move(frame));
        }
        // True only when this push switched dropping on, so one loss asks for one key frame, not
        // one per dropped frame.
        askForKey = awaitingKey_ && !wasAwaiting;
    }
    wake_.notify_one();
    if (askForKey && keyFrameNeeded_) {
        keyFrameNeeded_();
    }
}

bool FrameSender::_makeRoom(const EncodedFrame& frame) {
    if (frame.key) {
        _clear();
        awaitingKey_ = false;
    } else if (awaitingKey_) {
        // Without the frames thrown away this one cannot be decoded.
        return false;
    } else if (queue_.size() > kQueueLimit) {
        // For example, with 9 non-key frames queued, a new non-key frame drops the 4 oldest.
        // Dropping stops at a key frame at the head, since the frames after it depend on it.
        for (size_t dropped = 0; dropped < kDropBatch && !queue_.empty() && !queue_.front().key; ++dropped) {
            _takeFront();
        }
    }
    if (queuedBytes_ + frame.data.size() <= kByteLimit) {
        return true;
    }
    // Only a client that stalls for seconds gets here.
    _clear();
    // After the queue is cleared, a key frame that fits on its own is still queued. Anything
    // larger, or any non-key frame, starts waiting for a key frame.
    if (frame.key && frame.data.size() <= kByteLimit) {
        return true;
    }
    awaitingKey_ = true;
    return false;
}

EncodedFrame FrameSender::_takeFront() {
    EncodedFrame frame = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= frame.data.size();
    return frame;
}

void FrameSender::_clear() {
    queue_.clear();
    queuedBytes_ = 0;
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
            // On stop the loop ends even if frames are queued.
            wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
            if (!running_) {
                return;
            }
            frame = _takeFront();
        }
        FrameSink sink;
        {
            std::lock_guard lock(sinkMutex_);
            // The sink is copied under its own mutex, so setSink can replace it while the sender
            // thread is calling the copy.
            sink = sink_;
        }
        if (sink) {
            sink(frame.key, frame.data.data(), frame.data.size());
        }
    }
}

}  // namespace corvane
