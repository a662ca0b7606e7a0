/*
 * Encodes the same prepared scene pictures in real time with several libx264 settings and prints,
 * for each, CPU per frame, latency percentiles, bit rate and PSNR. printEncoderTable renders each
 * chosen scene once into packed I420 pictures with their changed rectangles, then runRow opens an
 * encoder for one path and tuning and feeds it one picture per frame interval. A sink timestamps
 * each output and appends it to the stream, which is written to one temporary file and scored
 * against the scene. Every row rewrites that same file, and it is removed after the last scene.
 */
#include "encoder_table.h"

extern "C" {
#include <libavutil/frame.h>
}
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bench_measure.h"
#include "bench_scene.h"
#include "capture/linux/changed_macroblocks.h"
#include "capture/linux/ffmpeg_encoder.h"
#include "capture/linux/picture_rect.h"
#ifdef CORVANE_HAVE_X264
#include "capture/linux/x264_encoder.h"
#endif

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;
using linux_capture::ChangedMacroblocks;
using linux_capture::H264Encoder;
using linux_capture::PixelRect;
using linux_capture::X264Tuning;

// Fields by position: preset, x264 parameters, thread count (0 is printed as "auto"), sliced
// rather than frame threads, and a last flag that only the final row sets.
const X264Tuning kCandidates[] = {
    {"ultrafast", "", 0, true, false},  // what the engine used before
    {"ultrafast", "cabac=1", 0, true, false},
    {"ultrafast", "cabac=1:8x8dct=1", 0, true, false},
    {"ultrafast", "cabac=1:deblock=0,0", 0, true, false},
    {"ultrafast", "cabac=1", 1, true, false},
    {"ultrafast", "cabac=1", 2, true, false},
    {"ultrafast", "cabac=1", 4, true, false},
    {"ultrafast", "cabac=1", 2, false, false},
    {"superfast", "", 0, true, false},
    {"superfast", "aq-mode=0", 0, true, false},
    {"veryfast", "aq-mode=0", 0, true, false},
    // Constant quantisers: no rate control and none of its look-ahead
    // analysis of every frame, for what that costs (the peak is not kept).
    {"ultrafast", "cabac=1:8x8dct=1:qp=26", 0, true, false},
    {"ultrafast", "cabac=1:8x8dct=1:qp=30", 0, true, false},
    // Each frame's quantiser chosen by the engine (x264's own API only).
    {"ultrafast", "cabac=1:8x8dct=1", 0, true, true},
};

// How a row drives x264: through FFmpeg (no hints), or on x264's own API
// with or without the unchanged-macroblock hints.
enum class Path { Ffmpeg, X264, X264Hints };

const char* pathName(Path path) {
    switch (path) {
        case Path::Ffmpeg:
            return "ffmpeg";
        case Path::X264:
            return "x264";
        case Path::X264Hints:
            return "x264+hints";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

struct FrameDeleter {
    // av_frame_free takes a pointer to the pointer, so the copy f is passed by address.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// One picture as the capture would hand it over, I420 planes packed, with
// what changed since the previous one.
struct Picture {
    std::vector<uint8_t> planes;
    std::vector<Rect> changed;
};

// Every fourth painted picture is skipped, as with a painter a third faster
// than capture; the changes of a skipped one count for the next.
std::vector<Picture> preparePictures(const Scene& scene, int count) {
    // One 32-byte-aligned YUV420P frame is reused as the conversion target for every picture;
    // alignment can make its linesize wider than the row, so rows are copied out one by one below.
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame.get(), 32);
    linux_capture::PlanarPicture planar;
    for (int p = 0; p < 3; ++p) {
        planar.planes[p] = frame->data[p];
        planar.pitches[p] = frame->linesize[p];
    }
    std::vector<Picture> pictures;
    std::vector<uint8_t> bgra;
    uint32_t previous = 0;
    for (int i = 0; i < count; ++i) {
        // Integer division skips every fourth painted picture: i = 0, 1, 2, 3, 4 gives n = 0, 1,
        // 2, 4, 5, so pictures 3 and 7 are never captured.
        const auto n = static_cast<uint32_t>(i * 4 / 3);
        scene.render(n, bgra);
        linux_capture::convertRect(bgra.data(), kWidth * 4, {0, 0, kWidth, kHeight}, planar);
        Picture picture;
        for (int p = 0; p < 3; ++p) {
            // Chroma planes are half size both ways, 960×540.
            const int rows = p == 0 ? kHeight : kHeight / 2;
            const int bytes = p == 0 ? kWidth : kWidth / 2;
            for (int row = 0; row < rows; ++row) {
                const uint8_t* line = frame->data[p] + static_cast<ptrdiff_t>(row) * frame->linesize[p];
                picture.planes.insert(picture.planes.end(), line, line + bytes);
            }
        }
        // The first picture gets no rectangles; each later one collects the dirty rectangles of
        // every painted picture after the previous capture, e.g. for n = 4 after 2 those of
        // pictures 3 and 4.
        for (uint32_t k = previous + 1; i > 0 && k <= n; ++k) {
            const std::vector<Rect> dirty = scene.dirtyRects(k);
            picture.changed.insert(picture.changed.end(), dirty.begin(), dirty.end());
        }
        previous = n;
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// CPU time of the calling thread alone, in milliseconds, so encoder threads running meanwhile are
// not counted.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The packed buffer is Y (1920×1080) followed by U and V (960×540 each); rows go to the encoder's
// picture at its own pitches. For NV12, U and V interleave into plane 1: byte 2x is U, byte 2x + 1
// is V.
void fill(const linux_capture::PlanarPicture& picture, const std::vector<uint8_t>& planes) {
    const uint8_t* y = planes.data();
    const uint8_t* u = y + static_cast<size_t>(kWidth) * kHeight;
    const uint8_t* v = u + static_cast<size_t>(kWidth / 2) * (kHeight / 2);
    for (int row = 0; row < kHeight; ++row) {
        std::memcpy(picture.planes[0] + static_cast<ptrdiff_t>(row) * picture.pitches[0],
                    y + static_cast<size_t>(row) * kWidth, kWidth);
    }
    for (int row = 0; row < kHeight / 2; ++row) {
        const size_t in = static_cast<size_t>(row) * (kWidth / 2);
        uint8_t* out1 = picture.planes[1] + static_cast<ptrdiff_t>(row) * picture.pitches[1];
        if (picture.layout == linux_capture::InputLayout::NV12) {
            for (int x = 0; x < kWidth / 2; ++x) {
                out1[2 * x] = u[in + x];
                out1[2 * x + 1] = v[in + x];
            }
        } else {
            std::memcpy(out1, u + in, kWidth / 2);
            std::memcpy(picture.planes[2] + static_cast<ptrdiff_t>(row) * picture.pitches[2],
                        v + in, kWidth / 2);
        }
    }
}

// Returns null when the path cannot be opened, so runRow prints "not available" instead of a row.
std::unique_ptr<H264Encoder> openEncoder(Path path, const X264Tuning& tuning, int fps) {
    const linux_capture::VideoFormat format{kWidth, kHeight, fps};
    if (path == Path::Ffmpeg) {
        auto encoder = std::make_unique<linux_capture::FfmpegEncoder>(
            linux_capture::FfmpegEncoder::Kind::Software, tuning);
        std::string name;
        // The FFmpeg path counts only when open reports no error and the codec it chose starts
        // with "libx264"; rfind at position 0 is a prefix test.
        if (!encoder->open(format, kBitrate, name).empty() || name.rfind("libx264", 0) != 0) {
            return nullptr;
        }
        return encoder;
    }
#ifdef CORVANE_HAVE_X264
    auto encoder = std::make_unique<linux_capture::X264Encoder>(tuning);
    if (encoder->open(format, kBitrate).empty()) {
        return encoder;
    }
#endif
    return nullptr;
}

void runRow(const Scene& scene, const std::vector<Picture>& pictures, int fps,
            const X264Tuning& tuning, Path path, const std::string& file) {
    const std::unique_ptr<H264Encoder> encoder = openEncoder(path, tuning, fps);
    if (!encoder) {
        std::printf("  %s not available\n", pathName(path));
        return;
    }
    std::vector<Clock::time_point> submitted;
    std::vector<double> latencies;
    // The header is out of band (the engine puts it in front of access units).
    std::vector<uint8_t> stream = encoder->sequenceHeader();
    // The k-th output is timed against the k-th submission, so latency assumes one output per
    // picture, in order; the bool argument is ignored.
    const EncoderOutputSink sink = [&](std::span<const uint8_t> bytes, bool) {
        latencies.push_back(std::chrono::duration<double, std::milli>(
                                Clock::now() - submitted[latencies.size()])
                                .count());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    ChangedMacroblocks changed;
    changed.resize(kWidth, kHeight);
    const double intervalMs = 1000.0 / fps;
    // Only the encoder's work counts (frame threads work between the calls
    // too): filling the picture stands in for the capture's conversion,
    // which the pipeline bench measures, and is taken out.
    double fillCpu = 0;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Deadlines are absolute from start, so oversleeping does not add up: at 60 fps picture 3
        // is due at 50 ms whatever the earlier delays.
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  static_cast<int64_t>(i * intervalMs * 1000)));
        const double fillStart = threadCpuMs();
        fill(encoder->picture(), pictures[i].planes);
        fillCpu += threadCpuMs() - fillStart;
        // Without hints every macroblock is marked as changed; only the hints path passes the real
        // changed rectangles alone.
        if (path != Path::X264Hints) {
            changed.markAll();
        }
        for (const Rect& r : pictures[i].changed) {
            changed.mark({r.x, r.y, r.width, r.height});
        }
        submitted.push_back(Clock::now());
        // Marks are cleared only when encode returns true; otherwise they carry over and add to
        // the next picture's.
        if (encoder->encode(static_cast<int64_t>(i * intervalMs), changed, sink)) {
            changed.clear();
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Process CPU of all threads minus this thread's filling time.
    const double cpu = cpuMs(after) - cpuMs(before) - fillCpu;
    // Pictures still held inside the encoder at the end produced no sink call and are left out of
    // this count.
    const size_t encoded = latencies.size();
    {
        // The scope closes the file, flushing it before scoreStream reads it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()),
                  static_cast<std::streamsize>(stream.size()));
    }
    int scored = 0;
    const double db = scoreStream(scene, file, scored);
    // The rate covers the whole run: 600 pictures at 60 fps are 10 s, so a 15 MB stream gives 15e6
    // × 8 / 10 / 1e6 = 12 Mbit/s.
    const double seconds = static_cast<double>(pictures.size()) / fps;
    const std::string threads = tuning.threads ? std::to_string(tuning.threads) : "auto";
    std::printf("  %-10s %-10s %-18s %5s %-7s %7.2f ms %7.2f ms %7.2f ms %6.2f Mbit/s %6.2f dB\n",
                pathName(path), tuning.preset, *tuning.params ? tuning.params : "-",
                threads.c_str(), tuning.slicedThreads ? "slices" : "frames",
                encoded ? cpu / static_cast<double>(encoded) : 0.0, percentile(latencies, 0.5),
                percentile(latencies, 0.99),
                static_cast<double>(stream.size()) * 8 / seconds / 1e6, db);
    std::fflush(stdout);
}

}  // namespace

void printEncoderTable(int fps, int seconds, const std::string& scenes) {
    // The process id keeps simultaneous runs from writing the same file.
    const std::string file = std::filesystem::temp_directory_path().string() +
                             "/corvane_encoders_" + std::to_string(getpid()) + ".h264";
    std::printf("libx264 settings, %dx%d, %d fps, %d s per row, peak %d bit/s, zero-latency tuning\n",
                kWidth, kHeight, fps, seconds, kBitrate);
    std::printf("  %-10s %-10s %-18s %5s %-7s %10s %10s %10s %13s %9s\n", "path", "preset",
                "x264-params", "thr", "threads", "CPU/frame", "lat. p50", "lat. p99", "rate", "PSNR");
    for (const SceneChoice& s : chooseScenes(scenes)) {
        const Scene scene(s.kind, kWidth, kHeight);
        // Prepared once per scene so every row encodes identical input.
        const auto pictures = preparePictures(scene, fps * seconds);
        std::printf("%s\n", s.title);
        // The engine's setting on each path: what x264's own API and its hints save.
        for (const Path path : {Path::Ffmpeg, Path::X264, Path::X264Hints}) {
            // The engine's own tuning first on each of the three paths, then every candidate on
            // the hints path.
            runRow(scene, pictures, fps, linux_capture::kX264Tuning, path, file);
        }
        for (const X264Tuning& tuning : kCandidates) {
            runRow(scene, pictures, fps, tuning, Path::X264Hints, file);
        }
    }
    std::filesystem::remove(file);
}

}  // namespace corvane::bench
