// The plug-in's frame hand-over at 1080p60: frames per second that reach the
// UI thread's event channel, and the delay the hand-over adds between the
// producer's callback (engine capture thread in-process, pipe reader thread
// through the service) and the event on the UI thread. Both modes in one run
// on a private Xvfb whose picture changes at 60 Hz. Prints figures only.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "capture/capture_engine.h"
#include "plugin/host_client/host_pipe_client.h"
#include "plugin/video/capture_control.h"
#include "plugin/video/frame_hand_over.h"
#include "tests/capture/x11_painter.h"
#include "tests/service/spawned_child.h"
#include "toolkit/corvane_plugin.h"
#include "toolkit/host/plugin_host.h"
#include "xvfb.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSeconds = 5;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The plug-in's hand-over path with a time stamp riding at the end of each
// frame: producer callback -> pending list -> UI pump -> delivered.
class HandOverProbe final : public toolkit::Plugin {
public:
    // pump_ is declared before handOver_, so it is built first and the hand-over's callback can
    // post it; each push posts the pump, which later runs _deliver on the UI thread.
    explicit HandOverProbe(toolkit::PluginRegistrar& registrar)
        : pump_(registrar, "CorvaneVideoPump", [this] { _deliver(); }), handOver_([this] { pump_.post(); }) {}

    // The stamp goes after the frame bytes and leaves them intact, so _deliver finds it in the
    // last eight bytes.
    void produce(std::vector<uint8_t> data, bool key) {
        const int64_t stamp = nowNs();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&stamp);
        data.insert(data.end(), bytes, bytes + sizeof stamp);
        handOver_.push(std::move(data), key);
    }

    std::vector<double> delaysMs;

private:
    // takeAll drains every frame pending since the last pass, and all of them share one now, so
    // frames queued behind a single post show their extra wait.
    void _deliver() {
        const int64_t now = nowNs();
        for (const PendingFrame& frame : handOver_.takeAll()) {
            int64_t stamp = 0;
            std::memcpy(&stamp, frame.data.data() + frame.data.size() - sizeof stamp, sizeof stamp);
            delaysMs.push_back((now - stamp) / 1e6);
        }
    }

    toolkit::UiPump pump_;
    FrameHandOver handOver_;
};

// Set by registerProbe; run's capture callback reaches the probe only through this pointer.
HandOverProbe* gProbe = nullptr;

void registerProbe(CorvanePluginRegistrarRef handle) {
    auto& registrar = toolkit::PluginRegistrar::forHandle(handle);
    auto probe = std::make_unique<HandOverProbe>(registrar);
    gProbe = probe.get();
    registrar.addPlugin(std::move(probe));
}

double percentile(std::vector<double> values, double p) {
    // An empty list gives 0, so a run with no frames still prints its line.
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * values.size()))];
}

void run(const char* mode, const std::string& pipe) {
    toolkit::PluginHost host;
    host.registerPlugin(registerProbe);
    HostPipeClient service(pipe);
    CaptureEngine engine;
    CaptureControl capture(service, engine, [](std::vector<uint8_t> data, bool key) {
        gProbe->produce(std::move(data), key);
    });
    const CaptureStartResult started = capture.start(60, 15000000, 0, false);
    if (!started.ok) {
        std::printf("%-26s capture did not start: %s\n", mode, started.error.c_str());
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // The 50 ms cap on each wait lets the loop check the deadline even while no events come.
    while (clock.elapsed() < kSeconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const bool viaService = capture.hostViaService();
    capture.stop();
    const auto& delays = gProbe->delaysMs;
    // Frames per second divides the delivered count by kSeconds, not by the measured time.
    std::printf("%-26s %7.1f frames/s handed over   added delay p50 %.3f ms   p99 %.3f ms   (%zu frames, via service: %s)\n",
                mode, delays.size() / double(kSeconds), percentile(delays, 0.50), percentile(delays, 0.99),
                delays.size(), viaService ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::Xvfb xvfb(kWidth, kHeight);
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    // Set before any capture starts, so the in-process engine works on the private Xvfb.
    setenv("DISPLAY", xvfb.display().c_str(), 1);

    // A box moving at 60 Hz keeps the encoder busy at the full frame rate.
    std::atomic<bool> painting{true};
    std::thread painter([&] {
        test::X11Painter x11(xvfb.display());
        uint32_t n = 0;
        while (painting) {
            // The deadline is taken before drawing, so the drawing time falls within the 16,667 µs
            // period.
            const auto next = Clock::now() + std::chrono::microseconds(16667);
            ++n;
            // The box moves 7 pixels a step and wraps within 1920 - 256 = 1664, so it stays on
            // screen: n = 300 gives x = 2100 % 1664 = 436.
            x11.put(test::desktopPicture(256, 256, int(n % 8)), int(n * 7 % (kWidth - 256)), 400);
            std::this_thread::sleep_until(next);
        }
    });

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Nothing creates absent.sock in this fresh directory, so this run has no service; the printed
    // via-service flag shows which path was taken.
    run("in-process:", (dir / "absent.sock").string());

    const std::string pipe = (dir / "pipe.sock").string();
    const pid_t service = test::spawnChild({QX_HOST_SVC_PATH, "console"},
                                           {"CORVANE_PIPE_PATH=" + pipe, "CORVANE_SERVICE_LOG=" + (dir / "service.log").string(),
                                            "DISPLAY=" + xvfb.display()},
                                           (dir / "out.txt").string(), test::ChildStderr::discarded);
    // Waits up to 300 × 10 ms, three seconds, for the socket, then runs the second pass
    // regardless.
    for (int i = 0; i < 300 && !std::filesystem::exists(pipe); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run("through the service:", pipe);
    // waitForExit reaps the service before the painter and the directory go away.
    kill(service, SIGINT);
    test::waitForExit(service);

    painting = false;
    painter.join();
    std::filesystem::remove_all(dir);
    return 0;
}
