/*
 * Routes each capture call to the host service through HostPipeClient, or to the in-process
 * CaptureEngine, according to viaService_, which start sets. Both paths deliver frames to the same
 * sink, with their argument order adapted. While the service captures, the setters record their
 * values in settings_, so a restart after a broken pipe resumes with the current values.
 */
#include "plugin/video/capture_control.h"

#include <cstdio>

#include "ipc/field_reader.h"

namespace corvane {

CaptureControl::CaptureControl(HostPipeClient& service, CaptureEngine& engine, FrameSink sink)
    : service_(service), engine_(engine), sink_(std::move(sink)) {}

CaptureStartResult CaptureControl::start(int fps, int bitrate, int monitor, bool cursor) {
    viaService_ = false;
    if (service_.connect()) {
        // Once connect succeeds the service decides the outcome; its error is returned without
        // trying the engine.
        return _startInService(Settings{fps, bitrate, monitor, cursor});
    }
    engine_.setFrameCallback([sink = sink_](EncodedFrame&& frame) { sink(std::move(frame.data), frame.key); });
    return engine_.start(fps, bitrate, monitor, cursor);
}

CaptureStartResult CaptureControl::_startInService(const Settings& settings) {
    service_.setFrameCallback([sink = sink_](bool key, std::vector<uint8_t> data) { sink(std::move(data), key); });
    char fields[128];
    // For example, fps 30, bitrate 8000000, monitor 0 and cursor on give
    // ,"fps":30,"bitrate":8000000,"monitor":0,"cursor":true.
    std::snprintf(fields, sizeof fields, ",\"fps\":%d,\"bitrate\":%d,\"monitor\":%d,\"cursor\":%s", settings.fps,
                  settings.bitrate, settings.monitor, settings.cursor ? "true" : "false");
    const auto reply = service_.request("start", fields, kRequestTimeoutMs);
    const auto ok = reply ? ipc::valuePosition(*reply, "ok") : std::nullopt;
    // valuePosition locates the "ok" value, and the next four characters must read true. No reply,
    // a missing key or any other value counts as failure.
    if (!ok || reply->compare(*ok, 4, "true") != 0) {
        // Cleared so frames from a capture that did not start never reach the sink.
        service_.setFrameCallback(nullptr);
        std::string error = reply ? ipc::readString(*reply, "error") : std::string();
        if (error.empty()) {
            error = "служба не запустила захват";
        }
        return CaptureStartResult{false, 0, 0, error};
    }
    viaService_ = true;
    settings_ = settings;
    // A missing reply leaves the encoder name empty rather than failing the start.
    const auto name = service_.request("encoderName", "", kRequestTimeoutMs);
    serviceEncoderName_ = name ? ipc::readString(*name, "name") : std::string();
    // Width and height read as 0 when the reply lacks them.
    return CaptureStartResult{true, int(ipc::readInt(*reply, "width", 0)), int(ipc::readInt(*reply, "height", 0)), {}};
}

bool CaptureControl::_serviceCaptures() {
    // Returns false when capturing in-process. When still connected it returns true without any
    // pipe traffic.
    if (!viaService_ || service_.connected()) {
        return viaService_;
    }
    // The pipe broke under the capture: its worker ended. Until a new one
    // listens, the connection fails at once and the next call tries again.
    if (service_.connect() && !_startInService(settings_).ok) {
        // Reachable but not capturing: the next call asks again.
        service_.close();
    }
    // True even when reconnecting or restarting failed. The call still takes the service path,
    // where a request on a closed pipe returns nothing at once.
    return true;
}

void CaptureControl::stop() {
    if (viaService_) {
        service_.request("stop", "", kRequestTimeoutMs);
        service_.setFrameCallback(nullptr);
        viaService_ = false;
    }
    // Also after a capture through the service: an in-process capture started
    // before it may still run.
    engine_.setFrameCallback(nullptr);
    engine_.stop();
}

void CaptureControl::setBitrate(int bitrate) {
    if (_serviceCaptures()) {
        // Recorded before the request, so a later restart uses the new value even if this request
        // fails.
        settings_.bitrate = bitrate;
        service_.request("setBitrate", ",\"bitrate\":" + std::to_string(bitrate), kRequestTimeoutMs);
    } else {
        engine_.setBitrate(bitrate);
    }
}

void CaptureControl::setFps(int fps) {
    if (_serviceCaptures()) {
        settings_.fps = fps;
        service_.request("setFps", ",\"fps\":" + std::to_string(fps), kRequestTimeoutMs);
    } else {
        engine_.setFps(fps);
    }
}

void CaptureControl::setCursor(bool on) {
    if (_serviceCaptures()) {
        settings_.cursor = on;
        service_.request("setCursor", on ? ",\"on\":true" : ",\"on\":false", kRequestTimeoutMs);
    } else {
        engine_.setCursor(on);
    }
}

void CaptureControl::requestKeyframe() {
    if (_serviceCaptures()) {
        service_.request("requestKeyframe", "", kRequestTimeoutMs);
    } else {
        engine_.requestKeyframe();
    }
}

std::string CaptureControl::encoderName() const {
    return viaService_ ? serviceEncoderName_ : engine_.encoderName();
}

CaptureStats CaptureControl::stats() {
    if (!_serviceCaptures()) {
        return engine_.stats();
    }
    // A missing reply becomes an empty string, so every statistic reads 0.
    const std::string reply = service_.request("stats", "", kRequestTimeoutMs).value_or(std::string());
    return CaptureStats{ipc::readReal(reply, "captureFps", 0), ipc::readReal(reply, "encodeFps", 0),
                        ipc::readReal(reply, "captureMs", 0), ipc::readReal(reply, "encodeMs", 0)};
}

}  // namespace corvane
