// Stand-ins for the worker's tests: a capture that records its commands and
// emits frames on demand, an input sink that records every record (its own
// header, for Qt tests, where "emit" is a macro), and a desktop switcher that
// counts its calls.
#pragma once

#include "service/capture_control.h"
#include "service/desktop_switcher.h"
#include "tests/service/recording_input_sink.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

class FakeCapture final : public CaptureControl {
public:
    CaptureStartResult start(int fps, int bitrate, int monitor, bool cursor) override {
        std::lock_guard lock(mutex);
        calls.push_back("start " + std::to_string(fps) + " " + std::to_string(bitrate) + " " +
                        std::to_string(monitor) + " " + (cursor ? "true" : "false"));
        running = startResult.ok;
        return startResult;
    }
    void stop() override {
        std::lock_guard lock(mutex);
        calls.push_back("stop");
        running = false;
    }
    void setBitrate(int bitrate) override { record("setBitrate " + std::to_string(bitrate)); }
    void setFps(int fps) override { record("setFps " + std::to_string(fps)); }
    void setCursor(bool on) override { record(std::string("setCursor ") + (on ? "true" : "false")); }
    void requestKeyframe() override { record("requestKeyframe"); }
    CaptureStats stats() override { return statsValue; }
    std::string encoderName() override { return encoder; }
    std::vector<std::string> monitors() override { return monitorLabels; }
    void setFrameSink(FrameSink sink) override {
        std::lock_guard lock(mutex);
        frameSink = std::move(sink);
    }
    void setDesktopHook(std::function<void()> hook) override { desktopHook = std::move(hook); }

    // Delivers one frame the way the engine's sender thread would.
    void emit(bool key, const std::vector<uint8_t>& data) {
        FrameSink sink;
        {
            std::lock_guard lock(mutex);
            sink = frameSink;
        }
        if (sink) {
            sink(key, data.data(), data.size());
        }
    }

    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    CaptureStartResult startResult{true, 1920, 1080, ""};
    CaptureStats statsValue{};
    std::string encoder;
    std::vector<std::string> monitorLabels;
    std::atomic<bool> running{false};
    FrameSink frameSink;
    std::function<void()> desktopHook;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

class CountingDesktopSwitcher final : public DesktopSwitcher {
public:
    bool switchToInputDesktop(std::string*) override {
        ++calls;
        return false;
    }
    std::atomic<int> calls{0};
};

}  // namespace corvane::test
