// Carries encoded frames from the capture thread to a slow consumer (the
// worker's pipe) without ever blocking the capture thread: a bounded queue
// that drops the oldest non-key frames when the consumer falls behind, drops
// everything older than a newly queued key frame (nothing before a key frame
// is needed to decode what follows it), and as a last resort empties itself
// when its frames pass a byte limit, then waits for the next key frame.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "capture/encoded_frame.h"

namespace corvane {

class FrameSender {
public:
    using FrameSink = std::function<void(bool key, const uint8_t* data, size_t size)>;

    // More than this many queued frames make room before a new one is added.
    static constexpr size_t kQueueLimit = 8;
    // At most this many frames are dropped per push, oldest first, up to the first key frame.
    static constexpr size_t kDropBatch = 4;
    // Bytes of queued frames, for a client that stalls while a key frame
    // heads the queue: twice the largest message the pipe carries.
    static constexpr size_t kByteLimit = 32u << 20;

    // `keyFrameNeeded` is called (on the pushing thread) when frames were
    // thrown away at the byte limit, so the picture can recover soon.
    explicit FrameSender(std::function<void()> keyFrameNeeded = {});
    // Stops the sender thread.
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    // Any thread. Replaces the sink under its mutex; the sender thread calls a copy.
    void setSink(FrameSink sink);
    // Control thread. Starts the sender thread; no-op while it runs.
    void start();
    // Control thread. Stops and joins the sender thread, then empties the queue.
    void stop();
    // Any thread (the engine's frame callback). Queues the frame, dropping as stated.
    void push(EncodedFrame&& frame);
    // Any thread. Frames waiting for the sink.
    size_t queued() const;

private:
    void _run();
    // The next three under queueMutex_. True when the frame may be queued.
    bool _makeRoom(const EncodedFrame& frame);
    EncodedFrame _takeFront();
    void _clear();

    const std::function<void()> keyFrameNeeded_;

    mutable std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<EncodedFrame> queue_;
    size_t queuedBytes_ = 0;     // guarded by queueMutex_
    bool awaitingKey_ = false;   // guarded by queueMutex_: dropping until a key frame
    bool running_ = false;       // guarded by queueMutex_

    std::mutex sinkMutex_;
    FrameSink sink_;

    std::thread thread_;
};

}  // namespace corvane
