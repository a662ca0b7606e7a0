// The Linux pipeline on a real X server: capture, encode, decode, compare.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "capture/capture_engine.h"
#include "plugin/decoder/video_decoder.h"
#include "x11_painter.h"
#include "xvfb.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Gathers the frames the engine delivers on its own thread so the test thread can block until a
// given count has arrived; every member takes the one mutex, and each push wakes any waiter in
// waitFor.
class FrameCollector {
public:
    void operator()(EncodedFrame&& frame) {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
        cv_.notify_all();
    }
    // Returns false when the limit passes first, so a missing frame fails the assertion instead of
    // hanging; the predicate also counts frames collected before the call.
    bool waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    // Returns a copy taken under the lock, so the test can index and decode it while the engine
    // keeps appending.
    std::vector<EncodedFrame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<EncodedFrame> frames_;
};

// Decodes the frames; the last picture lands in out (BGRA, stride width × 4).
bool decodeAll(const std::vector<EncodedFrame>& frames, std::vector<uint8_t>& out, int& width) {
    VideoDecoder decoder;
    // create reports failure as a non-empty error text, in which case no frame is submitted.
    if (!decoder.create(0, 0).empty()) {
        return false;
    }
    bool all = true;
    for (const EncodedFrame& frame : frames) {
        // submit stands before && so short-circuiting never skips it: every frame reaches the
        // decoder, and all only records whether any submission failed.
        all = decoder.submit(frame.data, frame.key) && all;
    }
    const auto surface = decoder.lockForDisplay();
    if (!surface) {
        return false;
    }
    const auto* pixels = static_cast<const uint8_t*>(surface->handle);
    // Copies stride × height bytes; callers index rows as width × 4, which holds only while the
    // stride equals width × 4.
    out.assign(pixels, pixels + static_cast<size_t>(surface->stride) * surface->height);
    width = surface->width;
    // Unlocked only after the copy, because pixels points into the decoder's locked surface.
    decoder.unlockAfterDisplay();
    return all;
}

// A 4-byte start code followed by an SPS NAL header (nal_ref_idc 3).
constexpr uint8_t kSpsStart[] = {0, 0, 0, 1, 0x67};

class CaptureX11Test : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        // The engine opens its own connection, so DISPLAY must name the same server as the
        // painter's.
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        painter = std::make_unique<test::X11Painter>(xvfb.display());
        ASSERT_TRUE(painter->connected());
        // Every test starts with the pointer on the bottom-right pixel; tests that draw it move it
        // first.
        painter->warpPointer(kWidth - 1, kHeight - 1);
        // The collector is declared after the engine and is destroyed before it, so TearDown
        // clears this callback and stops the engine before any member is torn down.
        engine.setFrameCallback([this](EncodedFrame&& frame) { collector(std::move(frame)); });
    }
    void TearDown() override {
        engine.setFrameCallback(nullptr);
        engine.stop();
    }

    test::Xvfb xvfb{kWidth, kHeight};
    std::unique_ptr<test::X11Painter> painter;
    CaptureEngine engine;
    FrameCollector collector;
};

TEST_F(CaptureX11Test, KnownPictureSurvivesTheRoundTrip) {
    const test::Picture picture = test::desktopPicture(kWidth, kHeight, 0);
    painter->put(picture);
    // Thirty frames per second and 15000000 for the bitrate; the last argument is the pointer
    // setting that setCursor toggles later.
    const CaptureStartResult result = engine.start(30, 15000000, 0, false);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.width, kWidth);
    EXPECT_EQ(result.height, kHeight);
    EXPECT_EQ(engine.encoderName(), "libx264 (ПРОГРАММНЫЙ)");
    // No screen change is needed: the first frame carries the picture already on screen.
    ASSERT_TRUE(collector.waitFor(1));
    const auto frames = collector.frames();
    EXPECT_TRUE(frames[0].key);
    // High profile (100) as asked: with CAVLC and 4×4 transforms only, x264
    // would fall back to Constrained Baseline.
    const std::vector<uint8_t>& first = frames[0].data;
    // After the 4-byte start code and the 0x67 NAL header, the next byte of an SPS is profile_idc,
    // which is 100 for High.
    const auto sps = std::search(first.begin(), first.end(), std::begin(kSpsStart), std::end(kSpsStart));
    ASSERT_NE(sps, first.end());
    EXPECT_EQ(*(sps + std::size(kSpsStart)), 100);

    std::vector<uint8_t> decoded;
    int width = 0;
    ASSERT_TRUE(decodeAll(frames, decoded, width));
    ASSERT_EQ(width, kWidth);
    // The decoded picture is compared with a stride of kWidth × 4 bytes.
    const double db = test::psnr(picture, decoded.data(), kWidth * 4);
    EXPECT_GT(db, 35.0);
    std::printf("round trip PSNR %.1f dB, key frame %zu bytes\n", db, frames[0].data.size());
}

TEST_F(CaptureX11Test, StaticScreenGivesNoFramesAndChangeGivesOne) {
    painter->put(test::desktopPicture(kWidth, kHeight, 1));
    ASSERT_TRUE(engine.start(30, 5000000, 0, false).ok);
    // The first frame is the starting picture; with nothing on screen changing, one second at 30
    // fps must add no frame.
    ASSERT_TRUE(collector.waitFor(1));
    // Thirty frame intervals of a still screen.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(collector.count(), 1u);

    // A 200 × 100 patch at (50, 60) is a change, so exactly one more frame must come, a P frame,
    // and the 300 ms wait checks that no second one follows.
    painter->put(test::desktopPicture(200, 100, 2), 50, 60);
    ASSERT_TRUE(collector.waitFor(2));
    std::this_thread::sleep_for(300ms);
    const auto frames = collector.frames();
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[1].key);
}

TEST_F(CaptureX11Test, AKeyFrameRequestOnAStillScreenSendsThePictureAgain) {
    painter->put(test::desktopPicture(kWidth, kHeight, 3));
    ASSERT_TRUE(engine.start(30, 5000000, 0, false).ok);
    ASSERT_TRUE(collector.waitFor(1));
    std::this_thread::sleep_for(300ms);
    // With exactly one frame so far, the second frame can only be the answer to the request.
    ASSERT_EQ(collector.count(), 1u);
    // A decoder that missed the first frame asks; nothing on screen changes.
    engine.requestKeyframe();
    ASSERT_TRUE(collector.waitFor(2));
    const auto frames = collector.frames();
    EXPECT_TRUE(frames[1].key);
}

TEST_F(CaptureX11Test, PointerIsDrawnOnlyWhenAsked) {
    const test::Picture picture = test::desktopPicture(kWidth, kHeight, 3);
    painter->put(picture);
    painter->warpPointer(320, 240);
    // The pointer is not drawn at start, so the first frame shows the bare picture.
    ASSERT_TRUE(engine.start(30, 15000000, 0, false).ok);
    ASSERT_TRUE(collector.waitFor(1));

    std::vector<uint8_t> plain;
    int width = 0;
    ASSERT_TRUE(decodeAll(collector.frames(), plain, width));
    const double plainDb = test::psnr(picture, plain.data(), kWidth * 4);

    // That the change also forces a key frame is the engine logic's test; here
    // the point is the picture, so wait for the next picture of any kind.
    const size_t before = collector.count();
    engine.setCursor(true);
    ASSERT_TRUE(collector.waitFor(before + 1));
    const auto frames = collector.frames();
    std::vector<uint8_t> withPointer;
    // Decoding the whole sequence again yields the newest picture, the one with the pointer.
    ASSERT_TRUE(decodeAll(frames, withPointer, width));

    // The pictures differ only around the pointer.
    int changedNear = 0;
    int changedFar = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Rows of kWidth pixels of 4 bytes; only the first three channels are compared, not
            // alpha.
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
            int diff = 0;
            for (int c = 0; c < 3; ++c) {
                diff = std::max(diff, std::abs(plain[i + c] - withPointer[i + c]));
            }
            // A difference above 60 counts as a real change rather than coding noise; near is the
            // 79 × 79 square centred on (320, 240).
            if (diff > 60) {
                const bool near = std::abs(x - 320) < 40 && std::abs(y - 240) < 40;
                (near ? changedNear : changedFar)++;
            }
        }
    }
    EXPECT_GT(changedNear, 20);
    EXPECT_EQ(changedFar, 0);
    EXPECT_GT(plainDb, 35.0);
}

// Only changed rectangles and the pointer's places are converted again: after
// small changes at odd places and edges and a pointer that moved and was
// switched off, the picture must equal the screen everywhere.
TEST_F(CaptureX11Test, SmallChangesAndAMovedPointerLeaveNothingStale) {
    // Greys only: their chroma is exact in 4:2:0 even at a one-pixel change,
    // so what differs much is stale (the old grey, or a pointer left behind).
    auto grey = [](int width, int height, uint8_t level) {
        // All four bytes take the level, so every colour channel is that grey.
        test::Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, level)};
        return p;
    };
    test::Picture screen = grey(kWidth, kHeight, 128);
    painter->put(screen);
    painter->warpPointer(100, 100);
    // Here the pointer is drawn from the start, at (100, 100).
    ASSERT_TRUE(engine.start(30, 15000000, 0, true).ok);
    ASSERT_TRUE(collector.waitFor(1));

    // Each step paints a rectangle and then moves the pointer; {623, 471, 17, 9} ends exactly on
    // the right and bottom edges (623 + 17 = 640, 471 + 9 = 480), and the 3 × 3 patch of the last
    // step lies inside the 41 × 41 patch before it.
    const struct {
        int x, y, width, height;
        int pointerX, pointerY;
    } steps[] = {
        {0, 0, 1, 1, 101, 100},      {7, 3, 33, 17, 350, 200},  {623, 471, 17, 9, 630, 470},
        {300, 0, 5, 480, 10, 470},   {200, 150, 41, 41, 215, 160}, {201, 151, 3, 3, 500, 20},
    };
    std::vector<std::pair<int, int>> pointerPlaces{{100, 100}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        // Steps alternate between 10 (even index) and 250 (odd index), so each patch stands far
        // from the grey 128 and from a patch it overlaps.
        const test::Picture patch = grey(s.width, s.height, i % 2 ? 250 : 10);
        for (int y = 0; y < s.height; ++y) {
            // Mirrors the patch into screen, which stays the expected picture of the whole
            // display.
            std::copy_n(patch.at(0, y), s.width * 4,
                        screen.pixels.begin() + ((s.y + y) * kWidth + s.x) * 4);
        }
        // Counted before painting, so the frame caused by this step cannot be missed.
        const size_t before = collector.count();
        painter->put(patch, s.x, s.y);
        painter->warpPointer(s.pointerX, s.pointerY);
        pointerPlaces.emplace_back(s.pointerX, s.pointerY);
        ASSERT_TRUE(collector.waitFor(before + 1));
        std::this_thread::sleep_for(50ms);
    }
    const size_t before = collector.count();
    // Switching the pointer off must clear its last place at (500, 20) as well.
    engine.setCursor(false);
    ASSERT_TRUE(collector.waitFor(before + 1));
    // Stopped before decoding, so the decoded sequence ends with the frame after the switch-off.
    engine.stop();

    std::vector<uint8_t> decoded;
    int width = 0;
    ASSERT_TRUE(decodeAll(collector.frames(), decoded, width));
    ASSERT_EQ(width, kWidth);
    // Clips the box to the picture and counts pixels whose largest channel difference from screen
    // exceeds 60.
    auto wrongPixels = [&](int x0, int y0, int x1, int y1) {
        int wrong = 0;
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
                const uint8_t* e = screen.at(x, y);
                const uint8_t* d = decoded.data() + (y * kWidth + x) * 4;
                int diff = 0;
                for (int c = 0; c < 3; ++c) {
                    diff = std::max(diff, std::abs(e[c] - d[c]));
                }
                wrong += diff > 60 ? 1 : 0;
            }
        }
        return wrong;
    };
    for (const auto& s : steps) {
        EXPECT_EQ(wrongPixels(s.x, s.y, s.x + s.width, s.y + s.height), 0)
            << "changed rectangle at " << s.x << "," << s.y;
    }
    for (const auto& [x, y] : pointerPlaces) {
        // A 64 × 64 box around each pointer place, clipped; for (10, 470) it checks x 0..41 and y
        // 438..479.
        EXPECT_EQ(wrongPixels(x - 32, y - 32, x + 32, y + 32), 0) << "pointer place " << x << "," << y;
    }
    EXPECT_GT(test::psnr(screen, decoded.data(), kWidth * 4), 35.0);
}

TEST_F(CaptureX11Test, EveryAccessUnitDecodesWithFfmpeg) {
    painter->put(test::desktopPicture(kWidth, kHeight, 0));
    ASSERT_TRUE(engine.start(30, 4000000, 0, false).ok);
    ASSERT_TRUE(collector.waitFor(1));
    for (int i = 1; i <= 12; ++i) {
        // A 160 × 120 patch at x up to 399 and y up to 299 always fits inside 640 × 480; after
        // each patch the count must reach i + 1.
        painter->put(test::desktopPicture(160, 120, i), (i * 37) % 400, (i * 23) % 300);
        ASSERT_TRUE(collector.waitFor(static_cast<size_t>(i) + 1));
    }
    engine.stop();
    const auto frames = collector.frames();

    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process id keeps the file names of parallel runs apart.
    const std::string stem = "corvane_capture_" + std::to_string(getpid());
    const std::filesystem::path stream = dir / (stem + ".h264");
    const std::filesystem::path log = dir / (stem + ".log");
    {
        std::ofstream out(stream, std::ios::binary);
        for (const EncodedFrame& frame : frames) {
            out.write(reinterpret_cast<const char*>(frame.data.data()),
                      static_cast<std::streamsize>(frame.data.size()));
        }
    }
    // -xerror makes ffmpeg stop at the first decoding error; framecrc writes one line per decoded
    // frame plus header lines starting with #, which grep -vc leaves out of its count, and errors
    // go to the log.
    const std::string command = "ffmpeg -nostdin -v error -xerror -i '" + stream.string() +
                                "' -f framecrc - 2>'" + log.string() + "' | grep -vc '^#'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    // One decoded frame per access unit, so the count must equal the number of frames sent.
    EXPECT_EQ(std::stoul(line), frames.size());
    EXPECT_EQ(std::filesystem::file_size(log), 0u) << "ffmpeg reported errors";

    // A decoder joining at a P frame still finds the sequence header in it.
    for (const EncodedFrame& frame : frames) {
        if (!frame.key) {
            // Byte 4 follows a 4-byte start code; its low five bits are the NAL unit type, and 7
            // is an SPS.
            EXPECT_TRUE(frame.data.size() > 4 && (frame.data[4] & 0x1F) == 7);
        }
    }
    std::filesystem::remove(stream);
    std::filesystem::remove(log);
}

TEST_F(CaptureX11Test, EncoderFollowsBitrateChange) {
    std::atomic<bool> painting{true};
    // Connected here: libXau's connection set-up is not safe against a
    // concurrent one in the engine.
    test::X11Painter noisy(xvfb.display());
    std::thread painterThread([&] {
        // A new noise seed every 20 ms changes the whole screen for each frame, so frame size
        // follows the bitrate.
        for (uint32_t seed = 1; painting; ++seed) {
            noisy.put(test::noisePicture(kWidth, kHeight, seed));
            std::this_thread::sleep_for(20ms);
        }
    });
    constexpr int kFps = 20;
    ASSERT_TRUE(engine.start(kFps, 12000000, 0, false).ok);
    // Forty frames at the high rate; the first twenty, which include the key frame, are left out
    // of the average.
    ASSERT_TRUE(collector.waitFor(2 * kFps));
    const size_t changedAt = collector.count();
    engine.setBitrate(500000);
    // One second of frames for the change to take effect, then one to measure.
    ASSERT_TRUE(collector.waitFor(changedAt + 2 * kFps, 30s));
    painting = false;
    painterThread.join();
    engine.stop();

    const auto frames = collector.frames();
    // Mean frame size over the half-open index range [from, to).
    auto average = [&](size_t from, size_t to) {
        size_t bytes = 0;
        for (size_t i = from; i < to; ++i) {
            bytes += frames[i].data.size();
        }
        return static_cast<double>(bytes) / static_cast<double>(to - from);
    };
    // If changedAt is 40, before averages frames 20..39 and after averages frames 60..79, skipping
    // the twenty frames right after the change.
    const double before = average(kFps, changedAt);
    const double after = average(changedAt + kFps, changedAt + 2 * kFps);
    std::printf("average frame before %.0f bytes, after %.0f bytes\n", before, after);
    // 12000000 to 500000 is a 24-fold drop; the test asks only for less than a quarter.
    EXPECT_LT(after, before / 4);
}

TEST(CaptureX11Monitors, LabelsAndFallback) {
    test::Xvfb xvfb(800, 600);
    ASSERT_TRUE(xvfb.running());
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    const auto labels = CaptureEngine::enumerateMonitors();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0], "1: 800x600 (основной)");

    CaptureEngine engine;
    // Neither -1 nor 5 names a monitor on this one-screen server, yet start succeeds and captures
    // the 800-pixel-wide screen.
    for (int index : {-1, 5}) {
        const CaptureStartResult result = engine.start(10, 1000000, index, false);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.width, 800);
        engine.stop();
    }
}

}  // namespace
}  // namespace corvane
