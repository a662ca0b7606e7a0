// Host pipeline benchmark at 1920×1080 on a private Xvfb: our engine (x264
// on its own API, again with the engine's quantisers instead of x264's rate
// control, and with FFmpeg's libx264 as before) and
// `ffmpeg -f x11grab … -c:v libx264 -preset ultrafast -tune zerolatency`
// (same rate control) on the same content, side by side. Prints frames per
// second, CPU ms per frame, encode latency, output bitrate, PSNR and the most
// bits of any one-second window (the peak bounds it).
//   corvane_capture_bench [seconds] [fps] [scenes, e.g. "abc"]
// The libx264 settings table (encoder alone, same scenes, real-time pacing):
//   corvane_capture_bench encoders [fps] [seconds] [scenes]
// Fetching damage per rectangle against one bounding box:
//   corvane_capture_bench fetch
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_measure.h"
#include "bench_scene.h"
#include "encoder_table.h"
#include "fetch_table.h"
#include "capture/capture_engine.h"
#include "capture/linux/linux_capture_pipeline.h"
#include "xvfb.h"

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;


// Puts pictures on the root window through shared memory. The rectangles of
// one picture go in under a server grab, so a capture never sees half of one.
class Painter {
public:
    // Connects, takes the first screen and makes a graphics context with no values set on its root
    // window. It then makes a private shared segment of `bytes` bytes that only the owner can use,
    // and attaches it both here and in the server.
    Painter(const std::string& display, size_t bytes) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        memory_ = static_cast<uint8_t*>(shmat(shmId_, nullptr, 0));
        segment_ = xcb_generate_id(connection_);
        xcb_shm_attach(connection_, segment_, static_cast<uint32_t>(shmId_), 0);
        // The round trip makes sure the server has attached the segment before it is marked for
        // removal. Once marked, the segment lives only until its last detach, so it goes away when
        // both sides let go.
        sync();
        shmctl(shmId_, IPC_RMID, nullptr);
    }
    // Asks the server to detach before the connection closes, and detaches locally last.
    ~Painter() {
        xcb_shm_detach(connection_, segment_);
        xcb_disconnect(connection_);
        shmdt(memory_);
    }
    // Lays the rectangles end to end in shared memory. Each one is rendered into the scratch
    // buffer, copied in at the running offset and shown from that offset with a put request at
    // depth 24. The offset grows by the buffer's size for each rectangle, so all the rectangles of
    // one picture together must fit in the segment.
    void put(const Scene& scene, uint32_t n, const std::vector<Rect>& rects) {
        size_t offset = 0;
        // While the grab holds, the server handles no other client's requests, so the capture
        // cannot run between two rectangles.
        xcb_grab_server(connection_);
        for (const Rect& r : rects) {
            scene.renderRect(n, r, pixels_);
            std::memcpy(memory_ + offset, pixels_.data(), pixels_.size());
            // The X protocol carries sizes and positions in 16 bits; the benchmark's 1920×1080
            // fits.
            xcb_shm_put_image(connection_, screen_->root, gc_, static_cast<uint16_t>(r.width),
                              static_cast<uint16_t>(r.height), 0, 0,
                              static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height),
                              static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), 24,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, static_cast<uint32_t>(offset));
            offset += pixels_.size();
        }
        xcb_ungrab_server(connection_);
        // The server has read the memory before the next picture overwrites it.
        sync();
    }

private:
    // The reply to GetInputFocus comes only after the server has handled every earlier request on
    // this connection. The reply is freed unread, and errors are not asked for.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    uint32_t gc_;
    int shmId_;
    uint8_t* memory_;
    uint32_t segment_;
    // Scratch picture of one rectangle, reused from one rectangle to the next.
    std::vector<uint8_t> pixels_;
};

// Paints picture 0 in full, then keeps changing the scene a third faster than
// the capture rate in a child process (its CPU is not counted for either
// contender), so that every captured frame has something new.
pid_t startPainter(const Scene& scene, const std::string& display, int fps) {
    // Room for two full-screen pictures at 4 bytes per pixel. At 1920×1080 that is 1920 × 1080 × 4
    // × 2 = 16,588,800 bytes.
    const size_t bytes = static_cast<size_t>(scene.width()) * scene.height() * 4 * 2;
    // A temporary Painter in the parent paints picture 0 and is destroyed before the fork, so the
    // child does not inherit its connection or segment.
    Painter(display, bytes).put(scene, 0, {{0, 0, scene.width(), scene.height()}});
    // The parent returns the child's pid. The child never returns; it paints until stopChild kills
    // it.
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // The child makes its own connection and segment.
    Painter painter(display, bytes);
    // A period of three quarters of the capture interval. At 30 fps it is 750000 / 30 = 25000 µs,
    // which is 40 pictures a second. The max keeps a zero or negative fps from dividing by zero.
    const auto period = std::chrono::microseconds(750000 / std::max(fps, 1));
    // Deadlines advance from a fixed start, so the time spent painting does not add drift. A
    // picture that overruns its period makes sleep_until return at once.
    auto next = Clock::now();
    // Starts at 1 because picture 0 is already on the screen.
    for (uint32_t n = 1;; ++n) {
        next += period;
        painter.put(scene, n, scene.dirtyRects(n));
        std::this_thread::sleep_until(next);
    }
}

// SIGKILL cannot be caught, and waitpid then reaps the child so it does not linger as a zombie.
void stopChild(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Times of one picture's way through the pipeline, ms.
struct StageTimes {
    std::vector<double> latencies;  // acquired picture to access unit
    std::vector<double> converts;   // pointer, conversion into the encoder's picture
    std::vector<double> encodes;    // encoder call
};

// Records the time from each acquired picture to its access unit, and what
// the conversion and the encoder took of it.
class TimedPipeline final : public CapturePipeline {
public:
    // `times` must outlive this pipeline. In runEngine it is declared before the engine, so it is
    // destroyed after it.
    TimedPipeline(std::unique_ptr<CapturePipeline> inner, StageTimes& times)
        : inner_(std::move(inner)), times_(times) {}
    std::string openScreen() override { return inner_->openScreen(); }
    std::string createConverter() override { return inner_->createConverter(); }
    std::string createEncoder(int fps, int bitrate, std::string& name) override {
        return inner_->createEncoder(fps, bitrate, name);
    }
    int width() const override { return inner_->width(); }
    int height() const override { return inner_->height(); }
    void beginCaptureThread() override { inner_->beginCaptureThread(); }
    void endCaptureThread() override { inner_->endCaptureThread(); }
    bool screenOpen() const override { return inner_->screenOpen(); }
    bool reopenScreen() override { return inner_->reopenScreen(); }
    // The time is taken after the acquire returns, whatever its status. Conversion and latency are
    // therefore counted from the end of the acquire, and a failed or timed-out acquire also moves
    // the mark.
    AcquireStatus acquireFrame(int timeoutMs, bool wantPointer, AcquiredFrame& info) override {
        const AcquireStatus status = inner_->acquireFrame(timeoutMs, wantPointer, info);
        acquiredAt_ = Clock::now();
        return status;
    }
    bool readPointerShape(uint32_t size, RawPointerShape& shape) override {
        return inner_->readPointerShape(size, shape);
    }
    bool composeCursor(const CursorImage& image, const PointerClip& clip) override {
        return inner_->composeCursor(image, clip);
    }
    // Measured from the acquire, so any pointer reading or cursor composing done between the
    // acquire and the conversion is included.
    bool convertFrame() override {
        const bool converted = inner_->convertFrame();
        times_.converts.push_back(msSince(acquiredAt_));
        return converted;
    }
    void releaseFrame() override { inner_->releaseFrame(); }
    // The encoder time covers the whole call. A latency is recorded for each access unit the sink
    // receives during this call. Units delivered later through serveEncoderEvents pass the sink
    // through untimed.
    bool encodeFrame(int64_t timeMs, double intervalMs, const EncoderOutputSink& sink) override {
        const Clock::time_point begin = Clock::now();
        const bool encoded =
            inner_->encodeFrame(timeMs, intervalMs, [&](std::span<const uint8_t> b, bool key) {
                times_.latencies.push_back(msSince(acquiredAt_));
                sink(b, key);
            });
        times_.encodes.push_back(msSince(begin));
        return encoded;
    }
    void serveEncoderEvents(const EncoderOutputSink& sink) override {
        inner_->serveEncoderEvents(sink);
    }
    bool hasCodecSettings() const override { return inner_->hasCodecSettings(); }
    void applyBitrate(int bitrate) override { inner_->applyBitrate(bitrate); }
    void forceKeyframe() override { inner_->forceKeyframe(); }
    std::vector<uint8_t> readSequenceHeader() override { return inner_->readSequenceHeader(); }
    void endStream() override { inner_->endStream(); }

private:
    std::unique_ptr<CapturePipeline> inner_;
    static double msSince(Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    }

    StageTimes& times_;
    Clock::time_point acquiredAt_;
};

// The -1 percentiles mean "not measured". They stay so for the ffmpeg rows and for an engine that
// failed to start, and print shows dashes for them.
struct Result {
    double fps = 0;
    double cpuPerFrame = 0;
    double p50 = -1;
    double p99 = -1;
    double convertP99 = -1;
    double encodeP99 = -1;
    double mbps = 0;
    double psnr = 0;
    int scored = 0;
    int64_t maxSecondBits = 0;
};

// The engine's factory wraps each Linux pipeline in a TimedPipeline that records into one shared
// StageTimes. Encoded frames are kept with their arrival times, and the painter runs for the
// measured span. CPU time is this process's own, read before the start and after the stop. The
// stream is then written to `file`, where PSNR is scored. `encoder` receives the engine's encoder
// name.
Result runEngine(const Scene& scene, const std::string& display, int seconds, int fps,
                 linux_capture::SoftwareEncoder software, const std::string& file,
                 std::string& encoder) {
    Result result;
    StageTimes times;
    std::mutex mutex;
    std::vector<EncodedFrame> frames;
    std::vector<SentUnit> sent;
    const Clock::time_point begin = Clock::now();
    CaptureEngine engine([&](int monitor, DesktopHook hook) -> std::unique_ptr<CapturePipeline> {
        return std::make_unique<TimedPipeline>(
            std::make_unique<linux_capture::LinuxCapturePipeline>(monitor, hook, software),
            times);
    });
    // Arrival times are counted from `begin` and kept with each unit's size; maxSecondBits works
    // from these to find the busiest one-second window.
    engine.setFrameCallback([&](EncodedFrame&& frame) {
        std::lock_guard lock(mutex);
        sent.push_back({std::chrono::duration<double, std::milli>(Clock::now() - begin).count(),
                        frame.data.size()});
        frames.push_back(std::move(frame));
    });
    const pid_t painter = startPainter(scene, display, fps);
    // RUSAGE_SELF leaves out children, so the painter's CPU is not counted.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const CaptureStartResult started = engine.start(fps, kBitrate, 0, false);
    // On failure the result keeps its defaults: zero rates, -1 latencies.
    if (!started.ok) {
        std::fprintf(stderr, "engine start failed: %s\n", started.error.c_str());
        stopChild(painter);
        return result;
    }
    encoder = engine.encoderName();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    engine.stop();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    stopChild(painter);

    size_t bytes = 0;
    {
        std::ofstream out(file, std::ios::binary);
        for (const EncodedFrame& frame : frames) {
            out.write(reinterpret_cast<const char*>(frame.data.data()),
                      static_cast<std::streamsize>(frame.data.size()));
            bytes += frame.data.size();
        }
    }
    // For example, 240 frames in 8 s give 30 fps.
    result.fps = static_cast<double>(frames.size()) / seconds;
    result.cpuPerFrame = frames.empty() ? 0 : (cpuMs(after) - cpuMs(before)) / frames.size();
    result.p50 = percentile(times.latencies, 0.5);
    result.p99 = percentile(times.latencies, 0.99);
    result.convertP99 = percentile(times.converts, 0.99);
    result.encodeP99 = percentile(times.encodes, 0.99);
    // For example, 3,000,000 bytes in 8 s give 3 Mbit/s.
    result.mbps = bytes * 8.0 / seconds / 1e6;
    // scoreStream also sets `scored` to the number of pictures it scored.
    result.psnr = scoreStream(scene, file, result.scored);
    result.maxSecondBits = maxSecondBits(sent);
    return result;
}

// Packet sizes of a raw H.264 file, timed as captured at a steady frame rate
// (x11grab's pacing).
std::vector<SentUnit> unitsAtFrameRate(const std::string& file, int fps) {
    // ffprobe prints one packet size per line. The path is single-quoted for the shell.
    const std::string command =
        "ffprobe -v error -show_entries packet=size -of csv=p=0 '" + file + "'";
    std::vector<SentUnit> units;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return units;
    }
    size_t bytes = 0;
    // The n-th packet is timed at n × 1000 / fps ms, so at 30 fps that is 0, 33.3, 66.7 ms and so
    // on. Reading stops at the first line that is not a number.
    while (fscanf(pipe, "%zu", &bytes) == 1) {
        units.push_back({static_cast<double>(units.size()) * 1000.0 / fps, bytes});
    }
    pclose(pipe);
    return units;
}

// Counts the packets ffprobe reads; the result is 0 when ffprobe cannot be run or prints no
// number.
int countPictures(const std::string& file) {
    const std::string command =
        "ffprobe -v error -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 '" +
        file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    int count = 0;
    if (pipe) {
        if (fscanf(pipe, "%d", &count) != 1) {
            count = 0;
        }
        pclose(pipe);
    }
    return count;
}

// pixelFormat: the encoder's input format, or empty for ffmpeg's own choice
// (4:4:4 for a screen grab, which the controller's decoders do not take).
Result runFfmpeg(const Scene& scene, const std::string& display, int seconds, int fps,
                 const std::string& pixelFormat, const std::string& file) {
    // Runs ffmpeg for `seconds` on the display while the painter changes the scene. ffmpeg's own
    // CPU time is taken from its exit, and the rest is derived from the file it writes.
    Result result;
    const pid_t painter = startPainter(scene, display, fps);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string rate = std::to_string(fps);
    const std::string duration = std::to_string(seconds);
    // The rate control matches the engine: the mean is a third of the peak, the maximum rate and
    // buffer equal the peak, and there is a keyframe every 4 s (120 frames at 30 fps).
    const std::string mean = std::to_string(kBitrate / 3);
    const std::string peak = std::to_string(kBitrate);
    const std::string gop = std::to_string(4 * fps);
    const pid_t pid = fork();
    // In the child, stderr goes to /dev/null. If execvp fails, _exit(127) leaves without running
    // the parent's exit handlers or flushing its stdio buffers.
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        std::vector<std::string> args = {
            "ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-draw_mouse", "0",
            "-framerate", rate, "-video_size", size, "-i", display, "-t", duration,
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
            "-b:v", mean, "-maxrate", peak, "-bufsize", peak, "-g", gop};
        if (!pixelFormat.empty()) {
            args.insert(args.end(), {"-pix_fmt", pixelFormat});
        }
        args.insert(args.end(), {"-f", "h264", "-y", file});
        // The pointers refer into `args`, which stays alive until the exec.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the CPU usage of the ffmpeg child alone, not of the painter.
    wait4(pid, &status, 0, &usage);
    // The painter is stopped only after ffmpeg's `-t` duration has run out and ffmpeg has exited.
    stopChild(painter);
    const int pictures = countPictures(file);
    std::error_code error;
    // The error_code form does not throw when the file is missing, and the bit rate is then 0.
    const auto bytes = std::filesystem::file_size(file, error);
    result.fps = static_cast<double>(pictures) / seconds;
    result.cpuPerFrame = pictures ? cpuMs(usage) / pictures : 0;
    result.mbps = error ? 0 : bytes * 8.0 / seconds / 1e6;
    result.psnr = scoreStream(scene, file, result.scored);
    // The raw H.264 file carries no arrival times, so its packets are timed at a steady frame
    // rate.
    result.maxSecondBits = maxSecondBits(unitsAtFrameRate(file, fps));
    return result;
}

// One row per contender. The latency shows dashes when it was not measured. "OVER THE PEAK" marks
// a one-second window above kBitrate. The conversion and encoder line appears only for engine
// rows.
void print(const char* name, const Result& r) {
    std::printf("  %-28s %7.1f fps %8.2f ms CPU/frame  latency p50 ", name, r.fps, r.cpuPerFrame);
    if (r.p50 >= 0) {
        std::printf("%6.2f ms p99 %6.2f ms", r.p50, r.p99);
    } else {
        std::printf("     — ms p99      — ms");
    }
    std::printf("  %6.2f Mbit/s  PSNR %5.2f dB (%d pictures)  most in 1 s %5.2f Mbit%s\n", r.mbps,
                r.psnr, r.scored, r.maxSecondBits / 1e6,
                r.maxSecondBits > kBitrate ? " OVER THE PEAK" : "");
    if (r.convertP99 >= 0) {
        std::printf("    of the latency, p99: conversion %6.2f ms, encoder %6.2f ms\n", r.convertP99,
                    r.encodeP99);
    }
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
    using namespace corvane::bench;
    // The encoders mode returns before Xvfb is started. Its argument order is fps, then seconds
    // (defaults 30, 4, "abc"), the reverse of the default mode.
    if (argc > 1 && std::string(argv[1]) == "encoders") {
        printEncoderTable(argc > 2 ? std::atoi(argv[2]) : 30, argc > 3 ? std::atoi(argv[3]) : 4,
                          argc > 4 ? argv[4] : "abc");
        return 0;
    }
    // atoi gives 0 for text, so "fetch" makes `seconds` 0. That mode returns before `seconds` is
    // used.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 8;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 30;
    const std::string chosen = argc > 3 ? argv[3] : "abc";
    corvane::test::Xvfb xvfb(kWidth, kHeight);
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "fetch") {
        printFetchTable(xvfb.display());
        return 0;
    }
    // Anything started after this point that reads DISPLAY finds the private server; the forked
    // and exec'd children inherit it.
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    // The pid keeps the directory apart from other runs.
    const std::string dir = std::filesystem::temp_directory_path().string() + "/corvane_bench_" +
                            std::to_string(getpid());
    std::filesystem::create_directories(dir);

    std::printf("host pipeline, %dx%d, %d fps requested, %d s per run, peak %d bit/s\n", kWidth,
                kHeight, fps, seconds, kBitrate);
    // For each scene there are five runs one after another: three engine variants and two ffmpeg
    // runs, each with a painter of its own.
    for (const SceneChoice& s : chooseScenes(chosen)) {
        const Scene scene(s.kind, kWidth, kHeight);
        std::string encoder;
        const Result ours = runEngine(scene, xvfb.display(), seconds, fps,
                                      corvane::linux_capture::SoftwareEncoder::X264,
                                      dir + "/ours.h264", encoder);
        std::string ownName;
        const Result own = runEngine(scene, xvfb.display(), seconds, fps,
                                     corvane::linux_capture::SoftwareEncoder::X264OwnQuantisers,
                                     dir + "/ours_own_quantisers.h264", ownName);
        std::string viaFfmpegName;
        const Result viaFfmpeg = runEngine(scene, xvfb.display(), seconds, fps,
                                           corvane::linux_capture::SoftwareEncoder::Ffmpeg,
                                           dir + "/ours_ffmpeg.h264", viaFfmpegName);
        const Result reference =
            runFfmpeg(scene, xvfb.display(), seconds, fps, "", dir + "/ffmpeg.h264");
        const Result reference420 =
            runFfmpeg(scene, xvfb.display(), seconds, fps, "yuv420p", dir + "/ffmpeg420.h264");
        std::printf("%s\n", s.title);
        print(("corvane (" + encoder + ")").c_str(), ours);
        print("corvane, the engine's quantisers", own);
        print(("corvane via FFmpeg (" + viaFfmpegName + ")").c_str(), viaFfmpeg);
        print("ffmpeg x11grab + libx264", reference);
        print("ffmpeg, same but 4:2:0", reference420);
        // Ratios are shown only when both references have a CPU figure, which avoids dividing by
        // zero.
        if (reference.cpuPerFrame > 0 && reference420.cpuPerFrame > 0) {
            std::printf("  CPU per frame: %.2f × ffmpeg, %.2f × ffmpeg 4:2:0\n",
                        ours.cpuPerFrame / reference.cpuPerFrame,
                        ours.cpuPerFrame / reference420.cpuPerFrame);
        }
        if (ours.cpuPerFrame > 0) {
            std::printf("  the engine's quantisers: %.2f × the CPU per frame of x264's rate "
                        "control, %+.2f dB, %.2f × the bit rate\n",
                        own.cpuPerFrame / ours.cpuPerFrame, own.psnr - ours.psnr,
                        ours.mbps > 0 ? own.mbps / ours.mbps : 0);
        }
        if (viaFfmpeg.cpuPerFrame > 0) {
            // What x264's own API with the unchanged-macroblock hints saves.
            std::printf("  x264 on its own API: %.2f × the CPU per frame through FFmpeg, %+.2f dB\n",
                        ours.cpuPerFrame / viaFfmpeg.cpuPerFrame, ours.psnr - viaFfmpeg.psnr);
        }
        std::fflush(stdout);
    }
    // Deletes all the streams written for every scene.
    std::filesystem::remove_all(dir);
    return 0;
}
