// Connection admission: whether a session with a peer comes about and in
// which role. Outgoing requests with the password answers of the controller,
// incoming requests with the limit of four host sessions, the decision table,
// the password challenge and the consent dialog on the host, and the table of
// running sessions to which later signaling is routed. UI thread only; the
// home screen owns it and forwards the signaling client's messages.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/launch_args.h"
#include "app/session/admission_ports.h"
#include "app/session/proof_throttle.h"

namespace corvane {

class AppSettings;
enum class SignalState;

class Admission : public QObject {
public:
    static constexpr int kMaxHostSessions = 4;
    // Password challenges awaiting an answer; a flood of requesters cannot
    // grow the table beyond this (the oldest challenge is dropped).
    static constexpr int kMaxNonces = 1024;

    Admission(AppSettings& settings, AdmissionSignals signaling, SessionFactory& sessions,
              AdmissionUi ui);
    ~Admission() override;

    // The signaling client's reports.
    void setSignalState(SignalState state) { signalState_ = state; }
    void setMyId(const QString& id) { myId_ = id; }
    // The registration report: takes the ID as my ID and logs it. Returns the
    // "--connect=" target to put into the peer-ID field and connect to now;
    // that happens once per run.
    std::optional<QString> onRegistered(const QString& id, const QStringList& launchArgs);
    QCoro::Task<> onConnectRequest(QString from, QJsonObject data);
    QCoro::Task<> onConnectResponse(QString from, bool accepted, QJsonObject data);
    void onSignal(const QString& from, const QJsonObject& data);
    void onBye(const QString& from);
    void onPeerOffline(const QString& id);

    // An outgoing request to the (untrimmed) text of the peer-ID field.
    QCoro::Task<> requestConnection(QString fieldText);

    // Closes every host session and then the controller session.
    QCoro::Task<> closeAll();

    bool connecting() const { return connecting_; }
    const std::optional<QString>& myId() const { return myId_; }
    QStringList hostPeers() const;
    std::optional<QString> controllerPeer() const;
    AdmittedSession* sessionFor(const QString& peer) const;
    // The session screen was closed by the user (route popped).
    void sessionScreenClosed() { screenOpen_ = false; }
    // Opens the session screen plainly, once per session (remote stream or
    // native texture arrived).
    void openSessionScreenPlain();

private:
    struct HostEntry {
        QString peer;
        std::unique_ptr<AdmittedSession> session;
    };
    struct Challenge {
        QString nonce;
        int64_t issuedMs = 0;
    };

    QCoro::Task<> _startSession(QString peer, bool host, bool peerNativeVideo,
                                bool peerWantsCursor);
    QCoro::Task<> _consent(QString from, bool nv, bool cur);
    void _onSessionClosed(const QString& peer);
    void _rejectRequest(const QString& from, const QString& reason);
    // While all password admission is paused: rejects the request and says
    // for how long; true when it did.
    bool _passwordsPaused(const QString& from);
    QString _issueNonce(const QString& peer);
    QCoro::Task<QJsonObject> _requestPayload();
    void _openSessionScreen(bool intro);

    AppSettings& settings_;
    AdmissionSignals signals_;
    SessionFactory& sessions_;
    AdmissionUi ui_;
    ProofThrottle throttle_;
    AutoConnect autoConnect_;

    SignalState signalState_;
    std::optional<QString> myId_;
    std::vector<HostEntry> hostSessions_;
    QSet<QString> pending_;
    std::unique_ptr<AdmittedSession> controllerSession_;
    std::optional<QString> controllerPeer_;
    bool connecting_ = false;
    std::optional<QString> outstandingTarget_;
    bool screenOpen_ = false;
    QHash<QString, Challenge> nonces_;
    // Ended sessions until the next turn of the event loop: a session
    // reports its end from its own code and must not be freed under it.
    std::vector<std::unique_ptr<AdmittedSession>> retired_;
};

}  // namespace corvane
