// The one WebSocket connection of this installation to the rendezvous server:
// registration, presence, connect requests and answers, the relay of session
// negotiation, "bye". Reconnects with back-off (1, 2, 4, 8, 15, 15 ... s)
// until disposed. A WebSocket ping every 10 s that has no answer by the next
// one counts as an error of the socket: after a cut of the link, a new
// connection serves at once where the old one's TCP would wait out its
// back-off. Main thread only.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>

class QWebSocket;

namespace corvane {

enum class SignalState { disconnected, connecting, connected, registered };

class SignalingClient : public QObject {
    Q_OBJECT

public:
    // All optional.
    struct Callbacks {
        std::function<void(SignalState)> onState;
        std::function<void(const QString& id)> onRegistered;
        // A device key came with the registration; it must be kept (protected)
        // to keep the ID at the next start.
        std::function<void(const QString& key)> onDeviceKey;
        std::function<void(const QString& text)> onLog;
        std::function<void(const QString& from, const QJsonObject& data)> onConnectRequest;
        std::function<void(const QString& from, bool accepted, const QJsonObject& data)>
            onConnectResponse;
        std::function<void(const QString& from, const QJsonObject& data)> onSignal;
        std::function<void(const QString& id)> onPeerOffline;
        std::function<void(const QString& from)> onBye;
        std::function<void(const QSet<QString>& online)> onPresence;
    };

    // Maps a back-off wait to the time the timer really waits.
    using WaitScale = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;

    SignalingClient(QUrl url, QSslConfiguration tls, Callbacks callbacks,
                    QObject* parent = nullptr);
    // For tests only: shortened back-off waits (the logged waits stay the real ones).
    SignalingClient(QUrl url, QSslConfiguration tls, Callbacks callbacks, WaitScale waitScale,
                    QObject* parent = nullptr);
    ~SignalingClient() override;

    // The known client ID and its device key; set before connect() from the stores.
    void setIdentity(std::optional<QString> id, std::optional<QString> key);
    const std::optional<QString>& id() const { return id_; }
    const std::optional<QString>& key() const { return key_; }
    SignalState state() const { return state_; }
    const QUrl& url() const { return url_; }

    // Opens the connection and registers; completes when the attempt has
    // either opened the socket or failed (a reconnect is then scheduled).
    QCoro::Task<> connect();
    // Dropped silently unless a socket is open.
    void queryPresence(const QStringList& ids);
    void connectRequest(const QString& to, const QJsonObject& data);
    void connectResponse(const QString& to, bool accepted,
                         const std::optional<QJsonObject>& data = std::nullopt);
    void sendSignal(const QString& to, const QJsonObject& data);
    void bye(const QString& to);
    // Forgets the ID and key and reconnects so that the server issues new ones.
    QCoro::Task<> resetId();
    // Closes for good: no reconnect follows.
    QCoro::Task<> dispose();

    static constexpr int kOpenLimitMs = 15'000;
    // How long dispose() waits for an open connection to close.
    static constexpr std::chrono::milliseconds kCloseWait{1'000};
    static constexpr int kFirstDelayMs = 1'000;
    static constexpr int kMaxDelayMs = 15'000;
    static constexpr std::chrono::milliseconds kPingInterval{10'000};

    // Tests shorten the time between pings.
    void setPingInterval(std::chrono::milliseconds interval) { pingInterval_ = interval; }

private:
    // Resumes the coroutine waiting in connect() for the first attempt, if any.
    void _finishAttempt();
    void _open();
    void _onOpened(QWebSocket* socket);
    void _onError(QWebSocket* socket);
    void _onClosed(QWebSocket* socket);
    void _onOpenTimeout();
    void _onPingDue();
    void _handleText(const QString& text);
    void _scheduleReconnect();
    // Stops listening and hands the socket back to the caller (or none).
    QWebSocket* _detachSocket();
    void _send(const QString& text);
    void _setState(SignalState state);
    void _log(const QString& text);

    QUrl url_;
    QSslConfiguration tls_;
    Callbacks callbacks_;
    WaitScale waitScale_;
    QWebSocket* socket_ = nullptr;  // child of this
    bool opened_ = false;
    bool stopped_ = false;
    // Resumed directly, not through a queued signal: at destruction a queued
    // resumption would be dropped with this object, and the waiting
    // coroutine would stay suspended for good.
    std::coroutine_handle<> attemptWaiter_;
    int delayMs_ = kFirstDelayMs;
    QTimer reconnectTimer_;
    QTimer openTimer_;
    QTimer pingTimer_;
    std::chrono::milliseconds pingInterval_ = kPingInterval;
    bool awaitingPong_ = false;
    SignalState state_ = SignalState::disconnected;
    std::optional<QString> id_;
    std::optional<QString> key_;
};

}  // namespace corvane
