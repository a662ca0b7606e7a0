// Chunks of the own video path: how the host cuts and sends a frame, and how
// the controller puts frames back together from an unordered, lossy channel
// and from a partner that may send anything.
#include "app/session/native_packet_sender.h"
#include "app/session/video_assembler.h"
#include "app/session/video_framing.h"
#include "video_test_clock.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <initializer_list>
#include <vector>

using namespace std::chrono_literals;

namespace corvane {
namespace {

// Byte i is (i * 7 + salt) & 0xff, so for i = 1 and salt = 8 it is 15. Frames of the same size but
// different salts compare unequal, and a reordered or missing chunk shows up as a byte mismatch.
QByteArray patterned(qsizetype size, int salt = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + salt) & 0xff);
    }
    return bytes;
}

// Builds a chunk by hand, without split, so tests can send headers the sender never makes: seq
// big-endian at offset 0, index at 4, count at 6, flags byte at 8, then the payload.
QByteArray rawChunk(uint32_t seq, uint16_t index, uint16_t count, uint8_t flags, const QByteArray& payload) {
    QByteArray chunk(VideoFraming::kHeaderBytes, Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(chunk.data());
    qToBigEndian<quint32>(seq, out);
    qToBigEndian<quint16>(index, out + 4);
    qToBigEndian<quint16>(count, out + 6);
    out[8] = flags;
    return chunk + payload;
}

// 100 000 bytes at 49 152 per chunk give 49 152 + 49 152 + 1 696, which is three chunks that join
// back to the frame.
TEST(VideoFraming, HeaderIsBigEndianAndPayloadsFollowTheFrame) {
    const QByteArray frame = patterned(100'000);
    const QList<QByteArray> chunks = VideoFraming::split(frame, 0x01020304, true);
    ASSERT_EQ(chunks.size(), 3);
    const std::vector<qsizetype> payloads{49'152, 49'152, 1'696};
    QByteArray joined;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QByteArray& chunk = chunks[i];
        // Expected 9 bytes: seq 01 02 03 04, index 00 then i, count 00 03, and flags 01 because
        // the frame is a key frame.
        EXPECT_EQ(chunk.left(9), QByteArray::fromHex("01020304") + QByteArray::fromHex("00") + char(i) +
                                     QByteArray::fromHex("000301"));
        EXPECT_EQ(chunk.size() - 9, payloads[static_cast<size_t>(i)]);
        joined += chunk.mid(9);
    }
    EXPECT_EQ(joined, frame);
}

TEST(VideoFraming, SizesAtTheChunkBoundaries) {
    struct Case {
        qsizetype frame;
        qsizetype chunks;
        qsizetype lastPayload;
    };
    // 49 152 bytes fill exactly one chunk, and one byte more spills a 1-byte second chunk. Flags
    // byte 8 is 0 because these frames are not key frames.
    for (const Case c : {Case{1, 1, 1}, Case{49'152, 1, 49'152}, Case{49'153, 2, 1}, Case{98'304, 2, 49'152}}) {
        const QList<QByteArray> chunks = VideoFraming::split(patterned(c.frame), 5, false);
        ASSERT_EQ(chunks.size(), c.chunks) << c.frame;
        EXPECT_EQ(chunks.last().size() - 9, c.lastPayload) << c.frame;
        EXPECT_EQ(chunks.last().at(8), 0) << c.frame;
    }
    // An empty frame and a frame one byte over kMaxFrameBytes both give no chunks at all.
    EXPECT_TRUE(VideoFraming::split(QByteArray(), 1, true).isEmpty());
    EXPECT_TRUE(VideoFraming::split(QByteArray(VideoFraming::kMaxFrameBytes + 1, 'x'), 1, true).isEmpty());
}

TEST(NativePacketSender, KeyFrameGoesOutOnceForEachCopyAndOtherFramesOnce) {
    test::VideoTestClock clock;
    NativePacketSender sender(clock.fn());

    // The last argument repeats only key frames. Here 2 copies of 3 chunks give 6, while the
    // non-key frame below with 3 still gives its 2 chunks.
    const SendPlan key = sender.plan(patterned(100'000), true, 0, 2);
    ASSERT_EQ(key.chunks.size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const auto header = VideoFraming::readHeader(key.chunks[i]);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->seq, 1u);
        EXPECT_EQ(header->index, i % 3);
        EXPECT_EQ(header->count, 3);
        EXPECT_TRUE(header->key);
    }
    // Both copies carry the same seq and bytes, so the receiver can treat the second copy as
    // duplicates.
    EXPECT_EQ(key.chunks.mid(0, 3), key.chunks.mid(3, 3));

    const SendPlan other = sender.plan(patterned(60'000), false, 0, 3);
    ASSERT_EQ(other.chunks.size(), 2);
    EXPECT_EQ(VideoFraming::readHeader(other.chunks[0])->seq, 2u);
}

TEST(NativePacketSender, FullQueueSkipsOnlyNonKeyFramesAndLongGapsAreLogged) {
    test::VideoTestClock clock;
    NativePacketSender sender(clock.fn());
    EXPECT_FALSE(sender.plan(patterned(10), true, 0, 1).log);

    // The third argument is the queued byte count. 262 145 skips a non-key frame, and 262 144 does
    // not.
    const SendPlan skipped = sender.plan(patterned(10), false, 262'145, 1);
    EXPECT_TRUE(skipped.skipped);
    EXPECT_TRUE(skipped.chunks.isEmpty());
    EXPECT_FALSE(sender.plan(patterned(10), false, 262'144, 1).skipped);

    clock.advance(201ms);
    // Key frames go out even above that queue size. The 201 ms since the previous plan produce the
    // log line.
    const SendPlan key = sender.plan(patterned(10), true, 300'000, 1);
    EXPECT_FALSE(key.skipped);
    ASSERT_TRUE(key.log);
    EXPECT_EQ(*key.log, QStringLiteral("Видео: пауза 201 мс между кадрами (очередь 300000 Б)"));
    // The skipped frame used no sequence number.
    EXPECT_EQ(VideoFraming::readHeader(key.chunks[0])->seq, 3u);
}

// Collects what the assembler hands on.
struct Received {
    std::vector<QByteArray> frames;
    std::vector<bool> keys;
    // Counts calls to the loss callback, which can be fewer than lostFrames() because one call may
    // cover several frames.
    int losses = 0;
    QStringList log;
};

class VideoAssemblerTest : public ::testing::Test {
protected:
    // Sends only the chosen chunk indexes, in the given order, to simulate loss and reordering.
    // Each index must be below the frame's chunk count.
    void addFrame(uint32_t seq, const QByteArray& frame, bool key, std::initializer_list<int> indexes) {
        const QList<QByteArray> chunks = VideoFraming::split(frame, seq, key);
        for (const int i : indexes) {
            assembler.add(chunks[i]);
        }
    }
    void addWhole(uint32_t seq, const QByteArray& frame, bool key = false) {
        for (const QByteArray& chunk : VideoFraming::split(frame, seq, key)) {
            assembler.add(chunk);
        }
    }

    test::VideoTestClock clock;
    Received got;
    // Callbacks in order: a completed frame with its key flag, a loss, a log line. The fixture
    // clock drives how often faults get logged.
    VideoAssembler assembler{[this](const QByteArray& frame, bool key) {
                                 got.frames.push_back(frame);
                                 got.keys.push_back(key);
                             },
                             [this] { ++got.losses; }, [this](const QString& line) { got.log.append(line); },
                             clock.fn()};
};

TEST_F(VideoAssemblerTest, ChunksInAnyOrderGiveTheFrameOnceAndRepeatedCopiesAreIgnored) {
    const QByteArray frame = patterned(100'000);
    addFrame(1, frame, true, {2, 0, 1});
    // The frame was already delivered, so this whole second copy is ignored.
    addFrame(1, frame, true, {0, 1, 2});  // the second copy of the key frame
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], frame);
    EXPECT_TRUE(got.keys[0]);
    EXPECT_EQ(got.losses, 0);
    EXPECT_EQ(assembler.lostFrames(), 0);
}

TEST_F(VideoAssemblerTest, FirstCopyIncompleteTheSecondCompletesTheKeyFrame) {
    const QByteArray frame = patterned(100'000);
    addFrame(4, frame, true, {0, 2});
    // The first copy lacks chunk 1; the second fills it, and its chunks 0 and 2 are duplicates.
    addFrame(4, frame, true, {0, 1, 2});
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], frame);
    EXPECT_EQ(got.losses, 0);
}

TEST_F(VideoAssemblerTest, OldFramesAfterANewerOneAreIgnored) {
    addWhole(8, patterned(100, 8));
    // Once 8 has been delivered, 7 and 6 are behind it and are dropped without counting a loss.
    addWhole(7, patterned(100, 7));
    addFrame(6, patterned(60'000, 6), false, {0});
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], patterned(100, 8));
    EXPECT_EQ(got.losses, 0);
}

TEST_F(VideoAssemblerTest, IncompleteFrameCountsOneLossWhenTheNextBegins) {
    addWhole(7, patterned(100, 7));
    addFrame(8, patterned(100'000, 8), false, {0, 2});
    // Frame 8 is abandoned when 9 starts, which counts as one loss.
    addWhole(9, patterned(100'000, 9));
    // A late chunk of frame 8 changes nothing any more.
    addFrame(8, patterned(100'000, 8), false, {1});
    ASSERT_EQ(got.frames.size(), 2u);
    EXPECT_EQ(got.frames[1], patterned(100'000, 9));
    EXPECT_EQ(got.losses, 1);
    EXPECT_EQ(assembler.lostFrames(), 1);
}

// The host numbers every frame it sends: a number that never shows up is a
// frame the decoder misses, even when no chunk of it arrived at all.
TEST_F(VideoAssemblerTest, FramesThatNeverArriveCountAsLostAndAskForAKeyFrameOnce) {
    const uint32_t top = VideoFraming::kSeqModulus - 1;
    struct Case {
        const char* name;
        std::vector<uint32_t> wholeFrames;
        int lost;
        int losses;
    };
    // Traces: {1, 5} misses 2, 3 and 4, so 3 frames are lost through one callback. {1, 3, 2}
    // counts 2 lost when 3 arrives, then drops the late 2. Across the wrap, top and 0 are missing.
    const Case cases[] = {
        {"one-chunk frame lost between two", {1, 3}, 1, 1},
        {"several lost in a row", {1, 5}, 3, 1},
        {"two separate gaps", {1, 3, 4, 6}, 2, 2},
        {"gap across the wrap", {top - 1, 1}, 2, 1},
        {"late frame after a newer one", {1, 3, 2}, 1, 1},
        {"consecutive", {top, 0, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received seen;
        // Built with only the frame and loss callbacks, so each case starts with no history.
        VideoAssembler fresh([&](const QByteArray&, bool) {}, [&] { ++seen.losses; });
        for (const uint32_t seq : c.wholeFrames) {
            for (const QByteArray& chunk : VideoFraming::split(patterned(10), seq, false)) {
                fresh.add(chunk);
            }
        }
        EXPECT_EQ(fresh.lostFrames(), c.lost);
        EXPECT_EQ(seen.losses, c.losses);
    }
}

TEST_F(VideoAssemblerTest, AnIncompleteFrameAndTheGapAfterItAddUp) {
    addWhole(1, patterned(10, 1));
    addFrame(2, patterned(100'000, 2), false, {0});
    // Incomplete frame 2 plus missing 3 and 4 make 3 lost frames, reported through a single
    // callback when 5 starts.
    addWhole(5, patterned(10, 5));
    EXPECT_EQ(assembler.lostFrames(), 3);
    EXPECT_EQ(got.losses, 1);
}

TEST_F(VideoAssemblerTest, HugeJumpsInTheNumbersDoNotOverflowTheLossCount) {
    // A step just under half the modulus still reads as forward, so all 8 frames are delivered.
    // Each jump adds step - 1 missing numbers; the test checks only that the total stays positive.
    const uint32_t step = VideoFraming::kSeqModulus / 2 - 1;
    uint32_t seq = 0;
    for (int i = 0; i < 8; ++i) {
        addWhole(seq, patterned(10));
        seq = (seq + step) % VideoFraming::kSeqModulus;
    }
    EXPECT_EQ(got.frames.size(), 8u);
    EXPECT_GT(assembler.lostFrames(), 0);
}

TEST_F(VideoAssemblerTest, SequenceNumbersWrapFromTheTopToZero) {
    const uint32_t top = VideoFraming::kSeqModulus - 1;
    addWhole(top - 1, patterned(10, 1));
    addWhole(top, patterned(10, 2));
    addWhole(0, patterned(10, 3));
    addWhole(1, patterned(10, 4));
    // After the wrap, top is behind 1 and is dropped.
    addWhole(top, patterned(10, 5));  // behind again after the wrap
    ASSERT_EQ(got.frames.size(), 4u);
    EXPECT_EQ(got.frames[2], patterned(10, 3));
    EXPECT_EQ(got.frames[3], patterned(10, 4));
    EXPECT_EQ(got.losses, 0);
}

TEST_F(VideoAssemblerTest, MalformedChunksAreDroppedWithoutTouchingTheFrameInProgress) {
    const QByteArray frame = patterned(100'000);
    addFrame(3, frame, false, {0});
    // In order: empty, one byte short of the 9-byte header, count 0, index 3 of 3, and seq 3 with
    // count 9 where frame 3 has count 3.
    const QByteArray bad[] = {
        QByteArray(),
        QByteArray(8, '\0'),
        rawChunk(4, 0, 0, 0, "x"),  // count 0
        rawChunk(4, 3, 3, 0, "x"),  // index not below its count
        rawChunk(3, 5, 9, 0, "x"),  // fits its own count, not the frame's
    };
    for (const QByteArray& chunk : bad) {
        assembler.add(chunk);
    }
    addFrame(3, frame, false, {1, 2});
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], frame);
    EXPECT_EQ(got.losses, 0);
    // One line for a burst of faults; the next one, later, counts the rest.
    ASSERT_EQ(got.log.size(), 1);
    EXPECT_EQ(got.log[0], QStringLiteral("Видео: отброшены неверные данные партнёра (фрагмент короче заголовка: 0 Б)"));
    // Enough time passes for the next fault to be logged, and that line reports the 4 held back.
    clock.advance(10s);
    assembler.add(rawChunk(9, 1, 1, 0, "x"));
    ASSERT_EQ(got.log.size(), 2);
    EXPECT_EQ(got.log[1], QStringLiteral("Видео: отброшены неверные данные партнёра (номер фрагмента 1 при числе 1), "
                                         "ещё таких с прошлой записи: 4"));
}

TEST_F(VideoAssemblerTest, HeaderOnlyChunkIsAnEmptyPayload) {
    // A header-only chunk still counts as a present empty payload, so the frame is "" + "ab", with
    // no fault.
    assembler.add(rawChunk(1, 0, 2, 0, QByteArray()));
    assembler.add(rawChunk(1, 1, 2, 0, "ab"));
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], QByteArray("ab"));
    EXPECT_TRUE(got.log.isEmpty());
}

TEST_F(VideoAssemblerTest, FrameGrowingBeyondTheCapIsDroppedAndCountedLostOnce) {
    const QByteArray payload(VideoFraming::kPayloadBytes, 'p');
    // A chunk far larger than any sender makes; the next one passes 32 MiB,
    // and the rest of that frame is ignored.
    assembler.add(rawChunk(2, 0, 60'000, 0, QByteArray(VideoFraming::kMaxFrameBytes - 10, 'b')));
    for (uint16_t i = 1; i <= 3; ++i) {
        assembler.add(rawChunk(2, i, 60'000, 0, payload));
    }
    // The chunk that passes the cap drops the frame with one log line; the last chunk is ignored
    // silently.
    EXPECT_EQ(got.log.size(), 1);
    EXPECT_TRUE(got.log[0].contains(QStringLiteral("кадр больше 32 МБ")));
    EXPECT_EQ(got.losses, 0);
    // The dropped frame is reported as lost only when frame 3 begins.
    addWhole(3, patterned(10));
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.losses, 1);
}

TEST_F(VideoAssemblerTest, ReplacedChunkDoesNotCountTwiceTowardsTheCap) {
    const QByteArray half(VideoFraming::kMaxFrameBytes / 2, 'h');
    // Three copies of chunk 0 would pass the cap if summed. Only the last copy counts, and a frame
    // of exactly kMaxFrameBytes is accepted.
    for (int i = 0; i < 3; ++i) {
        assembler.add(rawChunk(5, 0, 2, 0, half));
    }
    assembler.add(rawChunk(5, 1, 2, 0, half));
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].size(), VideoFraming::kMaxFrameBytes);
    EXPECT_TRUE(got.log.isEmpty());
}

}  // namespace
}  // namespace corvane
