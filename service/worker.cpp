#include "service/worker.h"

#include "service/capture_control.h"
#include "service/desktop_switcher.h"

#include <algorithm>

namespace corvane {

Worker::Worker(ServiceLog& log, CaptureControl& capture, InputSink& sink, DesktopSwitcher* desktop)
    : capture_(capture), desktop_(desktop), injector_(sink, log), server_(log),
      handler_(capture, injector_, desktop, log, [this](ipc::MsgType type, const std::string& payload) {
          return server_.send(type, payload.data(), payload.size());
      }) {
    if (desktop_) {
        capture_.setDesktopHook([desktop = desktop_] { desktop->switchToInputDesktop(); });
    }
    server_.setMessageHandler(
        [this](ipc::MsgType type, const uint8_t* payload, size_t size) { handler_.handle(type, payload, size); });
    server_.setConnectionHandler([this](bool connected) { _onConnection(connected); });
    capture_.setFrameSink(
        [this](bool key, const uint8_t* data, size_t size) { server_.sendFrame(key, data, size); });
}

Worker::~Worker() { stop(); }

void Worker::start(const ipc::StopSignal& stop, const std::string& pipeName, ipc::PipeAccess access) {
    server_.start(stop, pipeName, std::move(access));
}

void Worker::stop() {
    capture_.stop();
    server_.stop();
    capture_.setFrameSink(nullptr);
}

void Worker::_onConnection(bool connected) {
    if (connected) {
        return;
    }
    if (desktop_) {
        desktop_->switchToInputDesktop();
    }
    injector_.releaseAll();
    injector_.newSession();
    capture_.stop();
}

std::string workerPipeDacl(const std::vector<std::string>& userSids) {
    auto isSid = [](const std::string& text) {
        return text.size() > 4 && text.rfind("S-1-", 0) == 0 &&
               std::all_of(text.begin() + 4, text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    };
    std::string dacl = "D:(A;;GA;;;SY)(A;;GA;;;BA)";
    std::vector<std::string> granted;
    for (const std::string& sid : userSids) {
        if (!isSid(sid) || sid == "S-1-5-18" || std::find(granted.begin(), granted.end(), sid) != granted.end()) {
            continue;
        }
        dacl += "(A;;GRGW;;;" + sid + ")";
        granted.push_back(sid);
    }
    return dacl;
}

}  // namespace corvane
