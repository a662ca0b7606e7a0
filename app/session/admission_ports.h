// What admission needs from the rest of the application, kept narrow so that
// the decisions can be driven by tests: the signaling sends, the peer
// sessions, and the screen (notices, dialogs, the session screen).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "webrtc/rtc_types.h"

namespace corvane {

class RtcSession;

// The controller's answer in the password dialog.
struct PasswordAnswer {
    bool noPw = false;
    QString pw;
    bool save = false;
};

// One admitted peer session as admission drives it.
class AdmittedSession {
public:
    virtual ~AdmittedSession() = default;
    // The error text of a failed start; admission logs it and closes the session.
    virtual QCoro::Task<rtc::Status> start() = 0;
    virtual QCoro::Task<> close() = 0;
    virtual void handleSignal(const QJsonObject& data) = 0;
    // The peer session behind it, for the screens; null where there is none.
    virtual RtcSession* rtcSession() = 0;
};

struct SessionRequest {
    QString peerId;
    bool host = false;
    bool peerNativeVideo = false;
    bool peerWantsCursor = false;
};

// Creates the session for an admitted peer; `closed` is its closed callback.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    virtual std::unique_ptr<AdmittedSession> create(const SessionRequest& request,
                                                    std::function<void()> closed) = 0;
};

struct AdmissionSignals {
    std::function<void(const QString& to, const QJsonObject& data)> connectRequest;
    std::function<void(const QString& to, bool accepted, const std::optional<QJsonObject>& data)>
        connectResponse;
};

struct AdmissionUi {
    std::function<void(const QString& text)> log;
    std::function<void(const QString& text)> snack;
    // The consent dialog for `from`: true for "allow".
    std::function<QCoro::Task<bool>(const QString& from)> askConsent;
    // The password dialog; none when cancelled.
    std::function<QCoro::Task<std::optional<PasswordAnswer>>()> askPassword;
    // Whether the native video path can decode here.
    std::function<QCoro::Task<bool>()> canDecode;
    // Opens the session screen for the controller session (intro or plain).
    std::function<void(bool intro)> openSessionScreen;
    // Closes the session screen when its session ends.
    std::function<void()> closeSessionScreen;
    // Milliseconds of a monotonic clock, for the proof throttle.
    std::function<int64_t()> nowMs;
    // The session password was renewed: the home screen shows the new one.
    std::function<void()> passwordRenewed;
};

}  // namespace corvane
