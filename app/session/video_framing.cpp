/*
 * Builds and parses the chunk layout. split writes seq at offset 0, index at 4, count at 6 and
 * flags at 8, and readHeader reads exactly those offsets.
 */
#include "app/session/video_framing.h"

#include <QtEndian>
#include <algorithm>

namespace corvane {

QList<QByteArray> VideoFraming::split(const QByteArray& frame, uint32_t seq, bool key) {
    QList<QByteArray> chunks;
    if (frame.isEmpty() || frame.size() > kMaxFrameBytes) {
        return chunks;
    }
    // Ceiling division: 100,000 bytes give 3 chunks of 49,152, 49,152 and 1,696 bytes. The size
    // limit keeps count at 683 or less, well within 16 bits.
    const qsizetype count = (frame.size() + kPayloadBytes - 1) / kPayloadBytes;
    chunks.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype begin = i * kPayloadBytes;
        const qsizetype length = std::min(kPayloadBytes, frame.size() - begin);
        QByteArray chunk(kHeaderBytes + length, Qt::Uninitialized);
        uchar* out = reinterpret_cast<uchar*>(chunk.data());
        // The header goes in before the payload copy, because the QByteArray is uninitialized.
        qToBigEndian<quint32>(seq, out);
        qToBigEndian<quint16>(static_cast<quint16>(i), out + 4);
        qToBigEndian<quint16>(static_cast<quint16>(count), out + 6);
        out[8] = key ? 1 : 0;
        std::copy_n(frame.constData() + begin, length, chunk.data() + kHeaderBytes);
        chunks.append(chunk);
    }
    return chunks;
}

std::optional<VideoChunkHeader> VideoFraming::readHeader(const QByteArray& chunk) {
    if (chunk.size() < kHeaderBytes) {
        return std::nullopt;
    }
    const uchar* in = reinterpret_cast<const uchar*>(chunk.constData());
    VideoChunkHeader header;
    header.seq = qFromBigEndian<quint32>(in);
    header.index = qFromBigEndian<quint16>(in + 4);
    header.count = qFromBigEndian<quint16>(in + 6);
    // Only the lowest flag bit is read; the other bits are ignored.
    header.key = (in[8] & 1) != 0;
    return header;
}

}  // namespace corvane
