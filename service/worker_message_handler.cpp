#include "service/worker_message_handler.h"

#include "ipc/field_reader.h"
#include "ipc/json_escape.h"
#include "service/capture_control.h"
#include "service/desktop_switcher.h"
#include "service/host_input_injector.h"
#include "service/service_log.h"

#include <cinttypes>
#include <cstdio>

namespace corvane {

namespace {

constexpr int kDefaultFps = 30;
constexpr int kDefaultBitrate = 15000000;
constexpr auto kMoveDesktopRecheck = std::chrono::milliseconds(250);

std::string jsonString(std::string_view text) {
    std::string out(1, '"');
    out += ipc::escapeJson(text);
    out += '"';
    return out;
}

}  // namespace

WorkerMessageHandler::WorkerMessageHandler(CaptureControl& capture, HostInputInjector& input, DesktopSwitcher* desktop,
                                           ServiceLog& log, Send send, Clock clock)
    : capture_(capture), input_(input), desktop_(desktop), log_(log), send_(std::move(send)),
      clock_(std::move(clock)) {}

void WorkerMessageHandler::handle(ipc::MsgType type, const uint8_t* payload, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(payload), size);
    if (type == ipc::MsgType::Request) {
        send_(ipc::MsgType::Reply, control(text));
    } else if (type == ipc::MsgType::Input) {
        _input(text);
    }
}

std::string WorkerMessageHandler::control(std::string_view request) {
    const std::string cmd = ipc::readString(request, "cmd");
    const int64_t id = ipc::readInt(request, "id", 0);
    // The name comes from the client: escaped and cut, it cannot forge lines.
    const std::string shown = ipc::escapeJson(std::string_view(cmd).substr(0, kMaxLoggedCommand));
    log_.write("CONTROL id=%" PRId64 " cmd=%s", id, shown.c_str());
    return "{\"id\":" + std::to_string(id) + _perform(cmd, request);
}

std::string WorkerMessageHandler::_perform(const std::string& cmd, std::string_view request) {
    using namespace ipc;
    if (cmd == "ping") {
        return ",\"ok\":true,\"pong\":true}";
    }
    if (cmd == "canCapture") {
        return ",\"ok\":true,\"value\":true}";
    }
    if (cmd == "monitors") {
        std::string reply = ",\"ok\":true,\"monitors\":[";
        bool first = true;
        for (const std::string& label : capture_.monitors()) {
            if (!first) {
                reply += ',';
            }
            first = false;
            reply += jsonString(label);
        }
        reply += "]}";
        return reply;
    }
    if (cmd == "encoderName") {
        return ",\"ok\":true,\"name\":" + jsonString(capture_.encoderName()) + "}";
    }
    if (cmd == "start") {
        return _start(request);
    }
    if (cmd == "stop") {
        capture_.stop();
        return ",\"ok\":true}";
    }
    if (cmd == "setBitrate") {
        capture_.setBitrate(int(readInt(request, "bitrate", kDefaultBitrate)));
        return ",\"ok\":true}";
    }
    if (cmd == "setFps") {
        capture_.setFps(int(readInt(request, "fps", kDefaultFps)));
        return ",\"ok\":true}";
    }
    if (cmd == "setCursor") {
        capture_.setCursor(readBool(request, "on", false));
        return ",\"ok\":true}";
    }
    if (cmd == "requestKeyframe") {
        capture_.requestKeyframe();
        return ",\"ok\":true}";
    }
    if (cmd == "stats") {
        const CaptureStats s = capture_.stats();
        char text[160];
        std::snprintf(text, sizeof text, ",\"ok\":true,\"captureFps\":%.1f,\"encodeFps\":%.1f,\"captureMs\":%.2f,\"encodeMs\":%.2f}",
                      s.captureFps, s.encodeFps, s.captureMs, s.encodeMs);
        return text;
    }
    return ",\"ok\":false,\"error\":\"неизвестная команда\"}";
}

std::string WorkerMessageHandler::_start(std::string_view request) {
    using namespace ipc;
    const int fps = int(readInt(request, "fps", kDefaultFps));
    const int bitrate = int(readInt(request, "bitrate", kDefaultBitrate));
    const int monitor = int(readInt(request, "monitor", 0));
    const bool cursor = readBool(request, "cursor", false);
    // A new start always begins from a stopped capture.
    capture_.stop();
    const CaptureStartResult result = capture_.start(fps, bitrate, monitor, cursor);
    if (!result.ok) {
        return ",\"ok\":false,\"error\":" + jsonString(result.error) + "}";
    }
    const std::string encoder = capture_.encoderName();
    log_.write("захват запущен: %dx%d, %d fps, %d бит/с, кодировщик %s", result.width, result.height, fps, bitrate,
               encoder.c_str());
    return ",\"ok\":true,\"width\":" + std::to_string(result.width) + ",\"height\":" + std::to_string(result.height) +
           "}";
}

void WorkerMessageHandler::_input(std::string_view event) {
    if (desktop_) {
        const auto now = clock_();
        const bool move = ipc::readString(event, "t") == "m";
        // Moves come in floods; they re-check the desktop at most 4 times a second.
        if (!move || !desktopChecked_ || now - lastDesktopCheck_ > kMoveDesktopRecheck) {
            desktop_->switchToInputDesktop();
            lastDesktopCheck_ = now;
            desktopChecked_ = true;
        }
    }
    input_.apply(event);
}

}  // namespace corvane
