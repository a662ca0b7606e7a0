// Frames through the host pipe, worker to plug-in, as in a capture: the
// worker's HostPipeServer sends 1080p-sized access units and the plug-in's
// HostPipeClient receives them. Prints throughput when unpaced and the added
// latency per frame when paced at 60 fps with 25 Mbit/s.
#include "plugin/host_client/host_pipe_client.h"
#include "service/host_pipe_server.h"
#include "service/service_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 60;
constexpr int kBitrate = 25'000'000;
// 240 frames: the frames table holds one GOP, and every frame whose index is a multiple of it is
// sent as a key frame.
constexpr int kGop = 4 * kFps;  // a key frame every 4 seconds

// Sizes of one GOP at the target rate: the key frame ten times a P frame.
size_t frameSize(int index) {
    const double perFrame = double(kBitrate) / 8 / kFps;
    // One GOP must average the target rate, with the key frame worth ten P frames: perFrame ≈
    // 52,083 bytes, 240 of them make 12,500,000, and that is spread over 239 + 10 = 249 P units,
    // so pSize ≈ 50,200.8.
    const double pSize = perFrame * kGop / (kGop - 1 + 10);
    // After truncation, P frames are 50,200 bytes and the key frame is 502,008.
    return size_t(index % kGop == 0 ? pSize * 10 : pSize);
}

std::vector<uint8_t> makeFrame(int index) {
    // stamp later overwrites bytes 4 to 11, so every frame must be at least 12 bytes long; these
    // frames are far larger.
    std::vector<uint8_t> data(frameSize(index), uint8_t(index));
    const uint8_t startCode[4] = {0, 0, 0, 1};
    std::memcpy(data.data(), startCode, 4);
    return data;
}

// Stamps the frame in place right before each send; onFrame reads the same bytes against the same
// clock, which gives the time from sendFrame to the callback.
void stamp(std::vector<uint8_t>& frame) {
    const int64_t now = Clock::now().time_since_epoch().count();
    std::memcpy(frame.data() + 4, &now, sizeof now);
}

// Shared by the client's frame callback and main: every field is touched under mutex, and changed
// wakes waitFor after each frame.
struct Receiver {
    std::mutex mutex;
    std::condition_variable changed;
    size_t frames = 0;
    size_t bytes = 0;
    std::vector<double> latenciesMs;

    void onFrame(bool, std::vector<uint8_t> data) {
        const int64_t now = Clock::now().time_since_epoch().count();
        int64_t sent = 0;
        std::memcpy(&sent, data.data() + 4, sizeof sent);
        std::lock_guard lock(mutex);
        ++frames;
        bytes += data.size();
        latenciesMs.push_back(double(now - sent) / 1e6);
        changed.notify_all();
    }
    void waitFor(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return frames >= count; });
    }
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // Picks by rank without interpolation: 600 values at p 0.99 give index 594.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int pacedFrames = argc > 1 ? std::atoi(argv[1]) : 600;
    const int burstFrames = argc > 2 ? std::atoi(argv[2]) : 3000;

    // mkdtemp fills in the Xs in place, so pattern then names the new directory.
    char pattern[] = "/tmp/corvane-pipe-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        return 1;
    }
    const std::filesystem::path dir = pattern;
    ServiceLog log(dir / "service.log");
    ipc::StopSignal stop;
    HostPipeServer server(log);
    server.start(stop, (dir / "pipe.sock").string(), {});

    Receiver receiver;
    HostPipeClient client((dir / "pipe.sock").string());
    client.setFrameCallback([&](bool key, std::vector<uint8_t> data) { receiver.onFrame(key, std::move(data)); });
    if (!client.connect()) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    // Sending begins only once the server reports the client as connected.
    while (!server.connected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kGop; ++i) {
        frames.push_back(makeFrame(i));
    }

    // Unpaced: how many 1080p frames per second the pipe can carry at all.
    const auto burstStart = Clock::now();
    for (int i = 0; i < burstFrames; ++i) {
        auto& frame = frames[size_t(i % kGop)];
        stamp(frame);
        server.sendFrame(i % kGop == 0, frame.data(), frame.size());
    }
    // The burst time runs until the last frame arrives, not just until the last send returns.
    receiver.waitFor(size_t(burstFrames));
    const double burstSeconds = std::chrono::duration<double>(Clock::now() - burstStart).count();
    size_t burstBytes = 0;
    {
        std::lock_guard lock(receiver.mutex);
        burstBytes = receiver.bytes;
        // Zeroing the counters makes waitFor(pacedFrames) count only paced frames and keeps burst
        // latencies out of the percentiles.
        receiver.frames = 0;
        receiver.bytes = 0;
        receiver.latenciesMs.clear();
    }

    // Paced like the capture: 60 fps at 25 Mbit/s, latency per frame.
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / kFps);
    auto next = Clock::now();
    for (int i = 0; i < pacedFrames; ++i) {
        // Deadlines advance by a fixed 16,666,666 ns from the first one, so a single late wake-up
        // does not push every later frame back.
        std::this_thread::sleep_until(next);
        next += interval;
        auto& frame = frames[size_t(i % kGop)];
        stamp(frame);
        server.sendFrame(i % kGop == 0, frame.data(), frame.size());
    }
    receiver.waitFor(size_t(pacedFrames));

    std::vector<double> latencies;
    {
        std::lock_guard lock(receiver.mutex);
        latencies = receiver.latenciesMs;
    }
    std::printf("pipe, 1080p access units (P %zu bytes, key %zu bytes)\n", frameSize(1), frameSize(0));
    std::printf("unpaced: %d frames in %.3f s = %.0f frames/s, %.1f MB/s (%.0f Mbit/s)\n", burstFrames, burstSeconds,
                burstFrames / burstSeconds, double(burstBytes) / burstSeconds / 1e6,
                double(burstBytes) * 8 / burstSeconds / 1e6);
    std::printf("paced 60 fps @ 25 Mbit/s: %d frames, added latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                pacedFrames, percentile(latencies, 0.50), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
    std::printf("goal: under 1 ms per frame and never limiting 60 fps at 25 Mbit/s\n");

    // The directory is removed only after both ends have been shut down.
    client.close();
    stop.set();
    server.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
