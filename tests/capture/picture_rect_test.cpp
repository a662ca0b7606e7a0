// Converting only changed rectangles into the kept 4:2:0 picture gives the
// same planes as converting the whole picture again.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}
#include <libyuv/convert_from_argb.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "capture/linux/picture_rect.h"

namespace corvane::linux_capture {
namespace {

// An odd-sized monitor: the encoded picture drops its last column and row.
constexpr int kMonitorWidth = 101;
// Rounded down to even, 101 → 100 and 67 → 66, as 4:2:0 chroma needs.
constexpr int kMonitorHeight = 67;
constexpr int kWidth = 100;
constexpr int kHeight = 66;
// Source rows are the full monitor width, 404 bytes, wider than the picture converted from them.
constexpr int kPitch = kMonitorWidth * 4;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame makeFrame(AVPixelFormat format) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = kWidth;
    frame->height = kHeight;
    // The buffer is 32-byte aligned, so linesize can exceed the picture width; expectSamePlanes
    // skips that padding.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 32), 0);
    return frame;
}

PlanarPicture planar(AVFrame* f) {
    PlanarPicture picture;
    // NV12 frames map to the NV12 layout and any other format to I420; all three plane pointers
    // and pitches are copied whatever the layout.
    picture.layout = f->format == AV_PIX_FMT_NV12 ? InputLayout::NV12 : InputLayout::I420;
    for (int plane = 0; plane < 3; ++plane) {
        picture.planes[plane] = f->data[plane];
        picture.pitches[plane] = f->linesize[plane];
    }
    return picture;
}

std::vector<uint8_t> noise(uint32_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kPitch) * kMonitorHeight);
    for (uint8_t& b : pixels) {
        // A linear congruential step whose top byte becomes the pixel, so each seed repeats the
        // same 404 × 67 bytes on every run.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return pixels;
}

// The whole picture through libyuv directly, as before rectangles existed.
void convertWhole(const std::vector<uint8_t>& bgra, AVFrame* f) {
    // Only kWidth × kHeight is converted, so the last monitor column and row are never read.
    if (f->format == AV_PIX_FMT_NV12) {
        libyuv::ARGBToNV12(bgra.data(), kPitch, f->data[0], f->linesize[0], f->data[1],
                           f->linesize[1], kWidth, kHeight);
    } else {
        libyuv::ARGBToI420(bgra.data(), kPitch, f->data[0], f->linesize[0], f->data[1],
                           f->linesize[1], f->data[2], f->linesize[2], kWidth, kHeight);
    }
}

// Rows of each plane inside the picture; padding at the row ends is ignored.
void expectSamePlanes(const AVFrame* expected, const AVFrame* actual) {
    const bool nv12 = expected->format == AV_PIX_FMT_NV12;
    const struct {
        int plane;
        int rowBytes;
        int rows;
    } planes[] = {{0, kWidth, kHeight},
                  {1, nv12 ? kWidth : kWidth / 2, kHeight / 2},
                  {2, nv12 ? 0 : kWidth / 2, kHeight / 2}};
    for (const auto& p : planes) {
        // A rowBytes of 0 (plane 2 of NV12) skips the plane entirely.
        for (int row = 0; row < p.rows && p.rowBytes > 0; ++row) {
            const uint8_t* e = expected->data[p.plane] + row * expected->linesize[p.plane];
            const uint8_t* a = actual->data[p.plane] + row * actual->linesize[p.plane];
            // The first differing row ends the comparison, and its plane and row are printed.
            ASSERT_EQ(std::vector<uint8_t>(e, e + p.rowBytes), std::vector<uint8_t>(a, a + p.rowBytes))
                << "plane " << p.plane << " row " << row;
        }
    }
}

struct Case {
    std::string name;
    // These may reach past the 100 × 66 picture into the dropped last column and row.
    std::vector<PixelRect> rects;  // monitor coordinates, as damage reports them
};

// gtest prints the case by this name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PictureRectTest : public ::testing::TestWithParam<std::tuple<Case, AVPixelFormat>> {};

TEST_P(PictureRectTest, ChangedRectanglesGiveTheWholeConversion) {
    const auto& [testCase, format] = GetParam();
    const std::vector<uint8_t> before = noise(1);
    // The screen after the change: new pixels only inside the rectangles.
    std::vector<uint8_t> after = before;
    // Seed 2 gives bytes unrelated to seed 1, so any rectangle left unconverted shows up as a
    // mismatch.
    const std::vector<uint8_t> fresh = noise(2);
    for (const PixelRect& r : testCase.rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    // Every case lies inside the 101 × 67 monitor, so this index stays within the
                    // buffer.
                    const size_t i = static_cast<size_t>(y) * kPitch + x * 4 + c;
                    after[i] = fresh[i];
                }
            }
        }
    }

    Frame kept = makeFrame(format);
    // kept starts out as the picture before the damage, exactly as the whole conversion left it.
    convertWhole(before, kept.get());
    for (const PixelRect& r : testCase.rects) {
        // For example (3, 5, 7, 9) grows to (2, 4, 8, 10). A rectangle lying wholly in the dropped
        // column comes back empty and is skipped.
        const PixelRect aligned = alignToChroma(r, kWidth, kHeight);
        if (aligned.empty()) {
            continue;
        }
        // After clipping each term is non-negative, so a zero sum means all four are even.
        EXPECT_EQ(aligned.x % 2 + aligned.y % 2 + aligned.width % 2 + aligned.height % 2, 0);
        // convertRect reads from this corner with the full source pitch.
        const uint8_t* topLeft = after.data() + static_cast<size_t>(aligned.y) * kPitch + aligned.x * 4;
        ASSERT_TRUE(convertRect(topLeft, kPitch, aligned, planar(kept.get())));
    }

    // The reference converts all of the after picture in one call; kept must match it wherever the
    // rectangles and untouched areas meet.
    Frame whole = makeFrame(format);
    convertWhole(after, whole.get());
    expectSamePlanes(whole.get(), kept.get());
}

const Case kCases[] = {
    {"OnePixelAtTheOrigin", {{0, 0, 1, 1}}},
    {"OddPositionAndSize", {{3, 5, 7, 9}}},
    {"RightAndBottomEdgesPastTheEvenPicture", {{95, 61, 6, 6}}},
    {"OnlyTheDroppedLastColumn", {{100, 0, 1, 67}}},
    {"WholeMonitor", {{0, 0, kMonitorWidth, kMonitorHeight}}},
    {"Overlapping", {{10, 10, 30, 20}, {25, 15, 30, 20}, {12, 12, 2, 2}}},
    {"NeighboursSharingChromaSamples", {{21, 20, 1, 5}, {22, 20, 1, 5}, {20, 25, 3, 1}}},
    {"ManySmallAcrossTheWidth", {{0, 33, 1, 1}, {31, 33, 17, 1}, {64, 33, 33, 3}, {99, 0, 2, 67}}},
};

// 8 cases × 2 formats give 16 tests, named for the case and the format.
INSTANTIATE_TEST_SUITE_P(Rects, PictureRectTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == AV_PIX_FMT_NV12 ? "_NV12" : "_I420");
                         });

// (99, 65, 2, 2) grows to x 98..102 and y 64..68, then is clipped to 100 × 66, leaving (98, 64, 2,
// 2); (−3, −3, 6, 6) grows to −4..4 and clips to (0, 0, 4, 4).
TEST(PictureRect, ChromaAlignmentGrowsToEvenEdgesAndClips) {
    const struct {
        PixelRect in;
        PixelRect out;
    } cases[] = {
        {{3, 5, 7, 9}, {2, 4, 8, 10}},
        {{0, 0, 1, 1}, {0, 0, 2, 2}},
        {{99, 65, 2, 2}, {98, 64, 2, 2}},
        {{100, 0, 1, 67}, {0, 0, 0, 0}},
        {{-3, -3, 6, 6}, {0, 0, 4, 4}},
        {{5, 5, 0, 4}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PixelRect r = alignToChroma(c.in, kWidth, kHeight);
        // Emptiness is compared first; an empty result's coordinates are not checked.
        EXPECT_EQ(r.empty(), c.out.empty()) << c.in.x << "," << c.in.y;
        if (!c.out.empty()) {
            EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height),
                      std::tie(c.out.x, c.out.y, c.out.width, c.out.height))
                << c.in.x << "," << c.in.y;
        }
    }
}

}  // namespace
}  // namespace corvane::linux_capture
