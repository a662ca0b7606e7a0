// How one encoded frame of the own video path travels on the "video" channel:
// cut into chunks of at most 49,152 payload bytes, each behind a 9-byte
// big-endian header (sequence number, chunk index, chunk count, flags).
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

namespace corvane {

struct VideoChunkHeader {
    uint32_t seq = 0;
    uint16_t index = 0;
    uint16_t count = 0;
    bool key = false;
};

class VideoFraming {
public:
    static constexpr qsizetype kHeaderBytes = 9;
    static constexpr qsizetype kPayloadBytes = 49'152;
    // Sequence numbers count 1, 2, 3 ... modulo 2^31.
    static constexpr uint32_t kSeqModulus = 0x8000'0000u;
    // A frame larger than this is neither sent nor reassembled: the 16-bit
    // chunk count alone would allow 3 GB, far beyond any access unit an
    // encoder produces for a desktop.
    static constexpr qsizetype kMaxFrameBytes = 32 * 1024 * 1024;

    // The chunks of one frame in index order; none for an empty frame or one
    // above kMaxFrameBytes.
    static QList<QByteArray> split(const QByteArray& frame, uint32_t seq, bool key);

    // The header of a received chunk; none when the chunk is shorter than it.
    static std::optional<VideoChunkHeader> readHeader(const QByteArray& chunk);

    // The sequence number after `previous` (the first frame follows 0).
    static uint32_t nextSeq(uint32_t previous) { return (previous + 1) % kSeqModulus; }
    // How far `seq` lies ahead of `from`, modulo 2^31.
    static uint32_t seqDistance(uint32_t seq, uint32_t from) { return (seq - from) % kSeqModulus; }
};

}  // namespace corvane
