// Admitted sessions as real peer sessions: each one an RtcSession whose
// negotiation goes through the signaling client.
#pragma once

#include <functional>
#include <memory>

#include "app/session/admission_ports.h"
#include "app/session/rtc_session.h"

namespace corvane {

class AppSettings;
class SignalingClient;

class RtcSessionFactory final : public SessionFactory {
public:
    // What the sessions report besides their end; the peer ID comes first.
    struct Hooks {
        std::function<void(const QString& text)> log;
        std::function<void(const QString& peer, rtc::MediaStream* stream)> remoteStream;
        // Controller: the own video path's decoder is ready to show the partner's screen.
        std::function<void(const QString& peer)> nativeVideo;
        std::function<void(const QString& peer, const QString& reason)> stalled;
        std::function<void(const QString& name, const QString& path)> fileReceived;
    };

    // The sessions read `settings` (which must outlive them).
    RtcSessionFactory(AppSettings& settings, SignalingClient& client, Hooks hooks,
                      RtcSessionEnvironment environment = {});

    std::unique_ptr<AdmittedSession> create(const SessionRequest& request,
                                            std::function<void()> closed) override;

private:
    AppSettings& settings_;
    SignalingClient& client_;
    Hooks hooks_;
    RtcSessionEnvironment environment_;
};

}  // namespace corvane
