#include "app/session/video_assembler.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvane {

namespace {

// A sequence number at least this far ahead (modulo 2^31) is taken as lying behind.
constexpr uint32_t kHalfRange = VideoFraming::kSeqModulus / 2;

bool behind(uint32_t seq, uint32_t reference) {
    const uint32_t d = VideoFraming::seqDistance(seq, reference);
    return d == 0 || d >= kHalfRange;
}

}  // namespace

VideoAssembler::VideoAssembler(FrameCallback onFrame, LossCallback onLoss, VideoFaultLog::Log log,
                               VideoFaultLog::Clock clock)
    : onFrame_(std::move(onFrame)), onLoss_(std::move(onLoss)), faults_(std::move(log), std::move(clock)) {}

void VideoAssembler::add(const QByteArray& chunk) {
    const std::optional<VideoChunkHeader> header = VideoFraming::readHeader(chunk);
    if (!header) {
        faults_.report(QStringLiteral("фрагмент короче заголовка: ") + QString::number(chunk.size()) +
                       QStringLiteral(" Б"));
        return;
    }
    if (header->count == 0) {
        faults_.report(QStringLiteral("фрагментов в кадре: 0"));
        return;
    }
    if (header->index >= header->count) {
        faults_.report(QStringLiteral("номер фрагмента ") + QString::number(header->index) +
                       QStringLiteral(" при числе ") + QString::number(header->count));
        return;
    }

    if (header->seq != current_) {
        if (_isBehind(header->seq)) {
            return;
        }
        _beginFrame(*header);
    } else if (discarding_) {
        return;
    } else if (header->index >= expectedCount_) {
        faults_.report(QStringLiteral("номер фрагмента ") + QString::number(header->index) +
                       QStringLiteral(" при числе ") + QString::number(expectedCount_));
        return;
    }

    const QByteArray payload = chunk.mid(VideoFraming::kHeaderBytes);
    const qsizetype replaced = received_.value(header->index).size();
    if (receivedBytes_ - replaced + payload.size() > VideoFraming::kMaxFrameBytes) {
        faults_.report(QStringLiteral("кадр больше ") + QString::number(VideoFraming::kMaxFrameBytes / (1024 * 1024)) +
                       QStringLiteral(" МБ"));
        discarding_ = true;
        received_.clear();
        receivedBytes_ = 0;
        return;
    }
    received_.insert(header->index, payload);
    receivedBytes_ += payload.size() - replaced;
    if (received_.size() == expectedCount_) {
        _deliver();
    }
}

bool VideoAssembler::_isBehind(uint32_t seq) const {
    return (lastCompleted_ && behind(seq, *lastCompleted_)) || (current_ && behind(seq, *current_));
}

void VideoAssembler::_beginFrame(const VideoChunkHeader& header) {
    // The host numbers every frame it sends, so the numbers skipped since the
    // previous frame are frames that never arrived (or come too late to be
    // used): the decoder misses them as much as an incomplete one.
    const std::optional<uint32_t> previous = current_ ? current_ : lastCompleted_;
    const int64_t skipped = previous ? int64_t{VideoFraming::seqDistance(header.seq, *previous)} - 1 : 0;
    const int64_t lost = (current_ ? 1 : 0) + skipped;
    if (lost > 0) {
        // The partner chooses the numbers: a jump must not overflow the count.
        lostFrames_ = static_cast<int>(std::min<int64_t>(lostFrames_ + lost, std::numeric_limits<int>::max()));
        if (onLoss_) {
            onLoss_();
        }
    }
    current_ = header.seq;
    expectedCount_ = header.count;
    key_ = header.key;
    discarding_ = false;
    received_.clear();
    receivedBytes_ = 0;
}

void VideoAssembler::_deliver() {
    QByteArray frame;
    frame.reserve(receivedBytes_);
    // Every index is below the count and there are count of them: 0..count-1 in order.
    for (const QByteArray& payload : std::as_const(received_)) {
        frame.append(payload);
    }
    const bool key = key_;
    received_.clear();
    receivedBytes_ = 0;
    lastCompleted_ = current_;
    current_.reset();
    if (onFrame_) {
        onFrame_(frame, key);
    }
}

}  // namespace corvane
