#include "app/home/rtc_session_factory.h"

#include <stdexcept>

#include "app/session/session_links.h"

namespace corvane {

namespace {

class RtcAdmittedSession final : public AdmittedSession {
public:
    RtcAdmittedSession(SignalingClient& client, const SessionRequest& request,
                       RtcSessionCallbacks callbacks, const RtcSessionEnvironment& environment)
        : signaling_(client),
          session_(std::make_unique<RtcSession>(request.host, request.peerId, signaling_,
                                                request.peerNativeVideo, request.peerWantsCursor,
                                                std::move(callbacks), environment)) {}

    // A failed start travels as an exception: admission logs it and closes.
    QCoro::Task<> start() override {
        const rtc::Status status = co_await session_->start();
        if (!status.ok()) {
            throw std::runtime_error(status.error.toStdString());
        }
    }
    QCoro::Task<> close() override { co_await session_->close(); }
    void handleSignal(const QJsonObject& data) override {
        static_cast<void>(session_->handleSignal(data));
    }

    RtcSession* session() const { return session_.get(); }

private:
    // Declared first: the session sends through it until it is gone.
    ClientSignaling signaling_;
    std::unique_ptr<RtcSession> session_;
};

}  // namespace

RtcSessionFactory::RtcSessionFactory(SignalingClient& client, Hooks hooks,
                                     RtcSessionEnvironment environment)
    : client_(client), hooks_(std::move(hooks)), environment_(std::move(environment)) {}

std::unique_ptr<AdmittedSession> RtcSessionFactory::create(const SessionRequest& request,
                                                           std::function<void()> closed) {
    const QString peer = request.peerId;
    RtcSessionCallbacks callbacks;
    callbacks.log = hooks_.log;
    callbacks.closed = std::move(closed);
    callbacks.remoteStream = [hook = hooks_.remoteStream, peer](rtc::MediaStream* stream) {
        if (hook) {
            hook(peer, stream);
        }
    };
    callbacks.stalled = [hook = hooks_.stalled, peer](const QString& reason) {
        if (hook) {
            hook(peer, reason);
        }
    };
    callbacks.fileReceived = hooks_.fileReceived;
    return std::make_unique<RtcAdmittedSession>(client_, request, std::move(callbacks),
                                                environment_);
}

RtcSession* RtcSessionFactory::rtcSession(AdmittedSession* session) {
    auto* made = dynamic_cast<RtcAdmittedSession*>(session);
    return made != nullptr ? made->session() : nullptr;
}

}  // namespace corvane
