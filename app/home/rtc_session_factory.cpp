/*
 * Builds each admitted session as an RtcSession inside an AdmittedSession wrapper. create() turns
 * the factory's hooks into per-session callbacks that put the peer ID first, and passes the app
 * settings the session reads. Codec, engine, frame rate and monitor index are copied once at
 * creation. View-only and clipboard sync are read through lambdas on each call, so later setting
 * changes reach a running session. The wrapper forwards start, close and signals to the
 * RtcSession.
 */
#include "app/home/rtc_session_factory.h"

#include "app/core/app_settings.h"
#include "app/session/session_links.h"

#include <utility>

namespace corvane {

namespace {

class RtcAdmittedSession final : public AdmittedSession {
public:
    RtcAdmittedSession(SignalingClient& client, const SessionRequest& request,
                       RtcSessionCallbacks callbacks, RtcSessionSettings settings,
                       const RtcSessionEnvironment& environment, std::function<void()> nativeVideo)
        : signaling_(client),
          session_(std::make_unique<RtcSession>(request.host, request.peerId, signaling_,
                                                request.peerNativeVideo, request.peerWantsCursor,
                                                std::move(callbacks), std::move(settings),
                                                environment)) {
        // The own video path's texture is this side's picture, as a remote
        // stream is on the standard path.
        nativeTexture_ = session_->nativeTexture.subscribe(
            [nativeVideo = std::move(nativeVideo), shown = false](const std::optional<int64_t>& texture) mutable {
                // Only the first non-empty texture calls nativeVideo: the exchange sets `shown` to
                // true and returns its old value, so every later texture calls nothing.
                if (texture && nativeVideo && !std::exchange(shown, true)) {
                    nativeVideo();
                }
            });
    }

    QCoro::Task<rtc::Status> start() override { return session_->start(); }
    QCoro::Task<> close() override { return session_->close(); }
    void handleSignal(const QJsonObject& data) override {
        // The cast to void discards handleSignal's result; nothing here waits on it.
        static_cast<void>(session_->handleSignal(data));
    }
    RtcSession* rtcSession() override { return session_.get(); }

private:
    // Declared first: the session sends through it until it is gone.
    ClientSignaling signaling_;
    std::unique_ptr<RtcSession> session_;
    // Holds the texture subscription for the wrapper's life; it is declared after session_, so it
    // is destroyed before the session.
    Subscription nativeTexture_;
};

}  // namespace

RtcSessionFactory::RtcSessionFactory(AppSettings& settings, SignalingClient& client, Hooks hooks,
                                     RtcSessionEnvironment environment)
    : settings_(settings),
      client_(client),
      hooks_(std::move(hooks)),
      environment_(std::move(environment)) {}

std::unique_ptr<AdmittedSession> RtcSessionFactory::create(const SessionRequest& request,
                                                           std::function<void()> closed) {
    // The peer ID is copied so the callbacks below keep it after `request` is gone.
    const QString peer = request.peerId;
    RtcSessionCallbacks callbacks;
    callbacks.log = hooks_.log;
    callbacks.closed = std::move(closed);
    // Each hook is copied into its lambda and checked when called, so the session always gets a
    // callable callback even when the hook is empty.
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
    RtcSessionSettings settings;
    settings.videoCodec = settings_.videoCodec.get();
    // These references point into settings_, which the header requires to outlive the sessions.
    settings.viewOnly = [&viewOnly = settings_.viewOnly] { return viewOnly.get(); };
    settings.clipboardSync = [&sync = settings_.clipboardSync] { return sync.get(); };
    settings.videoEngine = settings_.videoEngine.get();
    settings.frameRate = settings_.frameRate.get();
    settings.monitorIndex = settings_.monitorIndex.get();
    settings.setHostingActive = [&hostingActive = settings_.hostingActive](bool on) { hostingActive.set(on); };
    settings.showRemoteCursor = &settings_.showRemoteCursor;
    return std::make_unique<RtcAdmittedSession>(client_, request, std::move(callbacks), std::move(settings),
                                                environment_, [hook = hooks_.nativeVideo, peer] {
                                                    if (hook) {
                                                        hook(peer);
                                                    }
                                                });
}

}  // namespace corvane
