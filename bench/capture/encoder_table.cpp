#include "encoder_table.h"

extern "C" {
#include <libavutil/frame.h>
}
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_measure.h"
#include "bench_scene.h"
#include "capture/linux/ffmpeg_encoder.h"
#include "capture/linux/picture_rect.h"

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;
using linux_capture::X264Tuning;

const X264Tuning kCandidates[] = {
    {"ultrafast", "", 0, true},  // what the engine used before
    {"ultrafast", "cabac=1", 0, true},
    {"ultrafast", "cabac=1:8x8dct=1", 0, true},
    {"ultrafast", "cabac=1:deblock=0,0", 0, true},
    {"ultrafast", "cabac=1", 1, true},
    {"ultrafast", "cabac=1", 2, true},
    {"ultrafast", "cabac=1", 4, true},
    {"ultrafast", "cabac=1", 2, false},
    {"superfast", "", 0, true},
    {"superfast", "aq-mode=0", 0, true},
    {"veryfast", "aq-mode=0", 0, true},
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The scene's pictures as the capture would hand them over: every fourth
// painted picture is skipped, as with a painter a third faster than capture.
std::vector<std::vector<uint8_t>> preparePictures(const Scene& scene, int count) {
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame.get(), 32);
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> bgra;
    for (int i = 0; i < count; ++i) {
        scene.render(static_cast<uint32_t>(i * 4 / 3), bgra);
        linux_capture::convertRect(bgra.data(), kWidth * 4, {0, 0, kWidth, kHeight}, frame.get());
        std::vector<uint8_t> planes;
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? kHeight : kHeight / 2;
            const int bytes = p == 0 ? kWidth : kWidth / 2;
            for (int row = 0; row < rows; ++row) {
                const uint8_t* line = frame->data[p] + static_cast<ptrdiff_t>(row) * frame->linesize[p];
                planes.insert(planes.end(), line, line + bytes);
            }
        }
        pictures.push_back(std::move(planes));
    }
    return pictures;
}

void fill(AVFrame* frame, const std::vector<uint8_t>& planes) {
    const uint8_t* source = planes.data();
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? kHeight : kHeight / 2;
        const int bytes = p == 0 ? kWidth : kWidth / 2;
        for (int row = 0; row < rows; ++row) {
            std::memcpy(frame->data[p] + static_cast<ptrdiff_t>(row) * frame->linesize[p], source, bytes);
            source += bytes;
        }
    }
}

void runRow(const Scene& scene, const std::vector<std::vector<uint8_t>>& pictures, int fps,
            const X264Tuning& tuning, const std::string& file) {
    linux_capture::FfmpegEncoder encoder(tuning);
    std::string name;
    if (!encoder.open(kWidth, kHeight, fps, kBitrate, name).empty() ||
        name.rfind("libx264", 0) != 0) {
        std::printf("  libx264 not available (%s)\n", name.c_str());
        return;
    }
    std::vector<Clock::time_point> submitted;
    std::vector<double> latencies;
    // The header is out of band (the engine puts it in front of access units).
    std::vector<uint8_t> stream = encoder.sequenceHeader();
    const EncoderOutputSink sink = [&](std::span<const uint8_t> bytes, bool) {
        latencies.push_back(std::chrono::duration<double, std::milli>(
                                Clock::now() - submitted[latencies.size()])
                                .count());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    const double intervalMs = 1000.0 / fps;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  static_cast<int64_t>(i * intervalMs * 1000)));
        av_frame_make_writable(encoder.input());
        fill(encoder.input(), pictures[i]);
        submitted.push_back(Clock::now());
        encoder.encode(static_cast<int64_t>(i * intervalMs), sink);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const size_t encoded = latencies.size();
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()),
                  static_cast<std::streamsize>(stream.size()));
    }
    int scored = 0;
    const double db = scoreStream(scene, file, scored);
    const double seconds = static_cast<double>(pictures.size()) / fps;
    const std::string threads = tuning.threads ? std::to_string(tuning.threads) : "auto";
    std::printf("  %-10s %-18s %5s %-7s %7.2f ms %7.2f ms %7.2f ms %6.2f Mbit/s %6.2f dB\n",
                tuning.preset, *tuning.params ? tuning.params : "-", threads.c_str(),
                tuning.slicedThreads ? "slices" : "frames",
                encoded ? (cpuMs(after) - cpuMs(before)) / static_cast<double>(encoded) : 0.0,
                percentile(latencies, 0.5), percentile(latencies, 0.99),
                static_cast<double>(stream.size()) * 8 / seconds / 1e6, db);
    std::fflush(stdout);
}

}  // namespace

void printEncoderTable(int fps, int seconds, const std::string& scenes) {
    const std::string file = std::filesystem::temp_directory_path().string() +
                             "/corvane_encoders_" + std::to_string(getpid()) + ".h264";
    std::printf("libx264 settings, %dx%d, %d fps, %d s per row, peak %d bit/s, zero-latency tuning\n",
                kWidth, kHeight, fps, seconds, kBitrate);
    std::printf("  %-10s %-18s %5s %-7s %10s %10s %10s %13s %9s\n", "preset", "x264-params",
                "thr", "threads", "CPU/frame", "lat. p50", "lat. p99", "rate", "PSNR");
    for (const SceneChoice& s : chooseScenes(scenes)) {
        const Scene scene(s.kind, kWidth, kHeight);
        const auto pictures = preparePictures(scene, fps * seconds);
        std::printf("%s\n", s.title);
        for (const X264Tuning& tuning : kCandidates) {
            runRow(scene, pictures, fps, tuning, file);
        }
    }
    std::filesystem::remove(file);
}

}  // namespace corvane::bench
