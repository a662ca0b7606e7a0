// x264 on its own API with the unchanged-macroblock hints: a change followed
// by frames that change elsewhere leaves nothing stale in the decoded
// picture, under each threading mode; and the hints are really followed (a
// map that hides a change leaves it out of the stream).
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/linux/x264_encoder.h"

namespace corvane::linux_capture {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 30;
// Low enough that the quantiser of P frames does not fall below the key
// frame's: x264 skips a macroblock only when its reference is of at least the
// quality the current frame would give it.
constexpr int kBitrate = 500000;

// The change that must not go stale: bright on a dark texture, at odd places
// across macroblock edges.
constexpr PixelRect kChange{37, 21, 40, 23};

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The picture as the capture keeps it: NV12 planes packed.
struct Screen {
    std::vector<uint8_t> luma = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kWidth * kHeight / 2, 128);

    Screen() {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                luma[y * kWidth + x] = static_cast<uint8_t>(30 + ((x * 7 + y * 13) ^ (x * y)) % 40);
            }
        }
    }
    void paint(const PixelRect& r, uint8_t level) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            std::fill_n(luma.begin() + y * kWidth + r.x, r.width, level);
        }
    }
    void copyTo(const PlanarPicture& picture) const {
        for (int y = 0; y < kHeight; ++y) {
            std::copy_n(luma.begin() + y * kWidth, kWidth,
                        picture.planes[0] + y * picture.pitches[0]);
        }
        for (int y = 0; y < kHeight / 2; ++y) {
            std::copy_n(chroma.begin() + y * kWidth, kWidth,
                        picture.planes[1] + y * picture.pitches[1]);
        }
    }
};

// Decodes the access units; returns each picture's luma, packed.
std::vector<std::vector<uint8_t>> decodeLuma(const std::vector<std::vector<uint8_t>>& units) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return {};
    }
    std::vector<std::vector<uint8_t>> pictures;
    auto receive = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            std::vector<uint8_t>& luma = pictures.emplace_back(kWidth * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                std::copy_n(frame->data[0] + y * frame->linesize[0], kWidth,
                            luma.begin() + y * kWidth);
            }
        }
    };
    for (const auto& unit : units) {
        packet->data = const_cast<uint8_t*>(unit.data());
        packet->size = static_cast<int>(unit.size());
        EXPECT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
        receive();
    }
    avcodec_send_packet(context.get(), nullptr);
    receive();
    return pictures;
}

// Pixels of r that changed much since the first screen but whose decoded
// luma is nearer the first screen's than the shown one's: stale content
// (coding loss alone does not come near that).
int stalePixels(const std::vector<uint8_t>& first, const std::vector<uint8_t>& shown,
                const std::vector<uint8_t>& decoded, const PixelRect& r) {
    int stale = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            const int i = y * kWidth + x;
            stale += std::abs(shown[i] - first[i]) > 96 &&
                             std::abs(decoded[i] - first[i]) < std::abs(decoded[i] - shown[i])
                         ? 1
                         : 0;
        }
    }
    return stale;
}

struct Threading {
    std::string name;
    X264Tuning tuning;
};

class X264EncoderTest : public ::testing::TestWithParam<Threading> {
protected:
    // The whole screen first, then kChange (reported as changed or not),
    // then frames that change only a small box elsewhere, then a still
    // screen. Returns the decoded pictures; shown holds the screens encoded.
    std::vector<std::vector<uint8_t>> run(bool reportChange) {
        X264Encoder encoder(GetParam().tuning);
        EXPECT_EQ(encoder.open({kWidth, kHeight, kFps}, kBitrate), "");
        std::vector<std::vector<uint8_t>> units;
        const EncoderOutputSink sink = [&](std::span<const uint8_t> bytes, bool) {
            std::vector<uint8_t> unit =
                units.empty() ? encoder.sequenceHeader() : std::vector<uint8_t>{};
            unit.insert(unit.end(), bytes.begin(), bytes.end());
            units.push_back(std::move(unit));
        };
        ChangedMacroblocks changed;
        changed.resize(kWidth, kHeight);
        auto encode = [&](int frame) {
            screen.copyTo(encoder.picture());
            shown.push_back(screen.luma);
            EXPECT_TRUE(encoder.encode(frame * 1000 / kFps, changed, sink));
            changed.clear();
        };
        encode(0);
        screen.paint(kChange, 235);
        if (reportChange) {
            changed.mark(kChange);
        }
        encode(1);
        for (int frame = 2; frame < 10; ++frame) {
            const PixelRect box{200 + frame * 5, 150, 9, 9};
            screen.paint(box, static_cast<uint8_t>(200 + frame * 5));
            changed.mark(box);
            encode(frame);
        }
        // A still screen, until frame threads have handed out the frames
        // above (the drained output of endStream is discarded).
        for (int frame = 10; frame < 14; ++frame) {
            encode(frame);
        }
        encoder.endStream();
        return decodeLuma(units);
    }

    Screen screen;
    std::vector<std::vector<uint8_t>> shown;
};

TEST_P(X264EncoderTest, ChangeFollowedByStillnessLeavesNothingStale) {
    const auto decoded = run(true);
    // Frame threads hold back their last frames; the still screen is the same.
    ASSERT_GE(decoded.size(), shown.size() - 3);
    for (size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(stalePixels(shown[0], shown[i], decoded[i], {0, 0, kWidth, kHeight}), 0)
            << "picture " << i;
    }
}

TEST_P(X264EncoderTest, HintsAreFollowed) {
    if (!GetParam().tuning.slicedThreads) {
        GTEST_SKIP() << "with frame threads x264 did not act on the hints here (which is safe)";
    }
    if (GetParam().tuning.ownQuantisers) {
        GTEST_SKIP() << "the engine's quantiser falls after the key frame, and x264 analyses "
                        "macroblocks coded coarser than the current quantiser (which is safe)";
    }
    // x264 trusts the map: a change the map hides is skipped as unchanged
    // (until a frame of finer quantiser codes it anyway). This is what the
    // test above relies on, and why the pipeline keeps marking changes until
    // a frame was encoded.
    const auto decoded = run(false);
    ASSERT_GE(decoded.size(), 2u);
    EXPECT_GT(stalePixels(shown[0], shown[1], decoded[1], kChange), kChange.area() / 2);
}

// Luma PSNR of a decoded picture against the one shown, in dB.
double lumaPsnr(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& decoded) {
    double squares = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const double d = shown[i] - decoded[i];
        squares += d * d;
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255 * shown.size() / squares);
}

TEST(X264EncoderQuantisers, StreamStaysDecodableWhileTheQuantiserMoves) {
    // Small changes (the quantiser falls to the floor), whole-screen changes
    // (it rises), a key frame asked for, small changes again: every picture
    // decodes, and shows what was encoded.
    X264Encoder encoder(kX264OwnQuantisersTuning);
    ASSERT_EQ(encoder.open({kWidth, kHeight, kFps}, kBitrate), "");
    std::vector<std::vector<uint8_t>> units;
    std::vector<size_t> keys;
    const EncoderOutputSink sink = [&](std::span<const uint8_t> bytes, bool key) {
        std::vector<uint8_t> unit = encoder.sequenceHeader();
        unit.insert(unit.end(), bytes.begin(), bytes.end());
        if (key) {
            keys.push_back(units.size());
        }
        units.push_back(std::move(unit));
    };
    Screen screen;
    std::vector<std::vector<uint8_t>> shown;
    ChangedMacroblocks changed;
    changed.resize(kWidth, kHeight);
    for (int frame = 0; frame < 40; ++frame) {
        if (frame >= 12 && frame < 22) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    screen.luma[y * kWidth + x] =
                        static_cast<uint8_t>(30 + ((x * 7 + y * 13 + frame * 29) ^ (x * y)) % 80);
                }
            }
            changed.markAll();
        } else if (frame > 0) {
            const PixelRect box{(frame * 13) % (kWidth - 20), 100, 20, 20};
            screen.paint(box, static_cast<uint8_t>(100 + frame * 3));
            changed.mark(box);
        }
        if (frame == 26) {
            encoder.forceKeyframe();
        }
        screen.copyTo(encoder.picture());
        shown.push_back(screen.luma);
        ASSERT_TRUE(encoder.encode(frame * 1000 / kFps, changed, sink));
        changed.clear();
    }
    EXPECT_EQ(keys, (std::vector<size_t>{0, 26}));
    const auto decoded = decodeLuma(units);
    ASSERT_EQ(decoded.size(), shown.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        // The coarsest quantiser, which the peak asks for after the burst,
        // still gives about 20 dB here; a picture decoded wrongly gives far less.
        EXPECT_GT(lumaPsnr(shown[i], decoded[i]), 18) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Threading, X264EncoderTest,
    ::testing::Values(Threading{"EngineSetting", kX264Tuning},
                      Threading{"OwnQuantisers", kX264OwnQuantisersTuning},
                      Threading{"FourSlices", {"ultrafast", "cabac=1:8x8dct=1", 4, true, false}},
                      // The engine's quantisers learn each frame's size only when frame
                      // threads hand it out, frames later.
                      Threading{"ThreeFrameThreads",
                                {"ultrafast", "cabac=1:8x8dct=1", 3, false, true}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::linux_capture
