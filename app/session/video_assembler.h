// Controller side of the own video path: puts the chunks of the "video"
// channel back together into frames. The channel is unordered and may lose
// chunks, so one frame is assembled at a time: a chunk of a newer frame ends
// the one in progress (counted as lost, and the loss callback asks for a key
// frame), so do sequence numbers skipped on the way to a new frame (frames
// that never came), chunks of older or already completed frames are ignored, and
// sequence numbers compare modulo 2^31 so that they may wrap. The chunks come
// from the partner: malformed ones are dropped and reported through the fault
// log, never trusted. UI thread only.
#pragma once

#include "app/session/video_fault_log.h"
#include "app/session/video_framing.h"

#include <QByteArray>
#include <QMap>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane {

class VideoAssembler {
public:
    using FrameCallback = std::function<void(const QByteArray& frame, bool key)>;
    using LossCallback = std::function<void()>;

    VideoAssembler(FrameCallback onFrame, LossCallback onLoss, VideoFaultLog::Log log = {},
                   VideoFaultLog::Clock clock = {});

    // One binary message of the "video" channel.
    void add(const QByteArray& chunk);

    // Frames given up so far (incomplete when the next one began, too large,
    // or never arrived before a newer one).
    int lostFrames() const { return lostFrames_; }

private:
    bool _isBehind(uint32_t seq) const;
    void _beginFrame(const VideoChunkHeader& header);
    void _deliver();

    FrameCallback onFrame_;
    LossCallback onLoss_;
    VideoFaultLog faults_;

    std::optional<uint32_t> current_;
    uint16_t expectedCount_ = 0;
    bool key_ = false;
    // The frame in progress outgrew kMaxFrameBytes: its remaining chunks are
    // ignored and it counts as lost when the next frame begins.
    bool discarding_ = false;
    QMap<uint16_t, QByteArray> received_;
    qsizetype receivedBytes_ = 0;
    int lostFrames_ = 0;
    std::optional<uint32_t> lastCompleted_;
};

}  // namespace corvane
