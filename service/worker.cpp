#include "service/worker.h"

#include "service/capture_control.h"
#include "service/desktop_switcher.h"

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

}  // namespace corvane
