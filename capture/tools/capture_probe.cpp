// corvane-capture-probe: lists the monitors, captures one of them for a few
// seconds and prints the engine's statistics. A quick check of the capture
// path on a new machine: corvane-capture-probe [monitor] [seconds] [fps]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "capture/capture_engine.h"

int main(int argc, char** argv) {
    // Missing arguments default to monitor 0, 5 seconds and 30 fps; atoi gives 0 for text that is
    // not a number.
    const int monitor = argc > 1 ? std::atoi(argv[1]) : 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int fps = argc > 3 ? std::atoi(argv[3]) : 30;

    // Every monitor is listed, whichever one is then captured.
    for (const std::string& label : corvane::CaptureEngine::enumerateMonitors()) {
        std::printf("monitor %s\n", label.c_str());
    }
    corvane::CaptureEngine engine;
    // The callback writes these and main reads them at the end, so they are atomics rather than
    // plain counters.
    std::atomic<long long> bytes{0};
    std::atomic<int> frames{0};
    std::atomic<int> keys{0};
    engine.setFrameCallback([&](corvane::EncodedFrame&& frame) {
        bytes += static_cast<long long>(frame.data.size());
        ++frames;
        keys += frame.key ? 1 : 0;
    });
    const corvane::CaptureStartResult result = engine.start(fps, 15000000, monitor, true);
    if (!result.ok) {
        std::printf("start failed: %s (encoder %s)\n", result.error.c_str(),
                    engine.encoderName().c_str());
        return 1;
    }
    std::printf("capturing %dx%d with %s\n", result.width, result.height,
                engine.encoderName().c_str());
    // One statistics line per second; a seconds value of 0 or below goes straight to stop.
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const corvane::CaptureStats stats = engine.stats();
        std::printf("capture %.1f fps %.2f ms, encode %.1f fps %.2f ms\n", stats.captureFps,
                    stats.captureMs, stats.encodeFps, stats.encodeMs);
    }
    engine.stop();
    // Totals over every frame the callback counted, key frames among them.
    std::printf("%d frames (%d key), %lld bytes\n", frames.load(), keys.load(), bytes.load());
    return 0;
}
