/*
 * Keeps one WebSocket to the rendezvous server open. It registers on every open, checks the link
 * with pings, and reconnects with a doubling delay after each error, close, open timeout or missed
 * pong. At most one socket is current (socket_), and opened_ tells whether its handshake is done.
 * Every socket handler first checks that its socket is still the current one, so events from a
 * replaced socket are ignored. Server messages are parsed and passed to the caller's callbacks.
 * stopped_ stops automatic reconnecting for dispose, resetId and destruction, and connect() clears
 * it again.
 */
#include "app/directory/signaling_client.h"

#include <QCoroSignal>
#include <QPointer>
#include <QWebSocket>
#include <algorithm>
#include <cmath>

#include "app/directory/signaling_messages.h"

namespace corvane {
namespace {

// A set of lambdas joined into one visitor for std::visit in _handleText.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// How long resetId and dispose wait for a closing socket to report disconnected.
constexpr std::chrono::milliseconds kCloseWait{3000};

}  // namespace

// Without a scale every reconnect delay is used as it is; the scale lets the waits be shortened.
SignalingClient::SignalingClient(QUrl url, QSslConfiguration tls, Callbacks callbacks,
                                 QObject* parent)
    : SignalingClient(std::move(url), std::move(tls), std::move(callbacks),
                      [](std::chrono::milliseconds wait) { return wait; }, parent) {}

SignalingClient::SignalingClient(QUrl url, QSslConfiguration tls, Callbacks callbacks,
                                 WaitScale waitScale, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      tls_(std::move(tls)),
      callbacks_(std::move(callbacks)),
      waitScale_(std::move(waitScale)) {
    reconnectTimer_.setSingleShot(true);
    // The reconnect timer fires connect() once, which opens a fresh socket.
    QObject::connect(&reconnectTimer_, &QTimer::timeout, this, [this] { connect(); });
    openTimer_.setSingleShot(true);
    QObject::connect(&openTimer_, &QTimer::timeout, this, [this] { _onOpenTimeout(); });
    // The ping timer repeats; it is started on each open and stopped on each detach.
    QObject::connect(&pingTimer_, &QTimer::timeout, this, [this] { _onPingDue(); });
}

SignalingClient::~SignalingClient() {
    // stopped_ is set first so that the detach cannot schedule a reconnect.
    stopped_ = true;
    // An attempt still awaited ends here too (see attemptWaiter_).
    if (QWebSocket* socket = _detachSocket()) {
        socket->abort();
        delete socket;
    }
}

void SignalingClient::setIdentity(std::optional<QString> id, std::optional<QString> key) {
    id_ = std::move(id);
    key_ = std::move(key);
}

QCoro::Task<> SignalingClient::connect() {
    // _open replaces any current socket and starts a new attempt; the coroutine then waits for
    // that attempt to end.
    _open();
    // An attempt that already ended (a URL that cannot be opened fails at once)
    // emitted its end before anyone listened.
    if (socket_ != nullptr && !opened_) {
        struct AttemptEnd {
            std::coroutine_handle<>& waiter;
            bool await_ready() const noexcept { return false; }
            // The handle is stored in attemptWaiter_, and _finishAttempt resumes it when the
            // attempt opens or its socket is detached.
            void await_suspend(std::coroutine_handle<> waiting) noexcept { waiter = waiting; }
            void await_resume() const noexcept {}
        };
        co_await AttemptEnd{attemptWaiter_};
    }
}

void SignalingClient::_finishAttempt() {
    // The handle is cleared before it is resumed, so an attempt that ends twice resumes its waiter
    // only once.
    if (const std::coroutine_handle<> waiting = std::exchange(attemptWaiter_, {})) {
        waiting.resume();
    }
}

void SignalingClient::_open() {
    // Any explicit connect re-enables automatic reconnecting after a dispose or resetId.
    stopped_ = false;
    reconnectTimer_.stop();
    // A leftover socket is aborted and freed later; _detachSocket has already cut its signals and
    // ended any waiting attempt.
    if (QWebSocket* old = _detachSocket()) {
        old->abort();
        old->deleteLater();
    }
    _setState(SignalState::connecting);
    _log("Подключение к " + url_.toString() + " …");

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setSslConfiguration(tls_);
    socket_ = socket;
    // opened_ stays false until connected arrives; until then sends are dropped and ping checks do
    // nothing.
    opened_ = false;
    // Each handler captures its own socket, so a late signal from a replaced socket fails the
    // socket == socket_ test.
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] { _onOpened(socket); });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this, socket] { _onError(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this,
                     [this, socket] { _onClosed(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString& text) {
                         if (socket == socket_ && opened_) {
                             // Any text from the server counts as a sign of life, like a pong.
                             awaitingPong_ = false;
                             _handleText(text);
                         }
                     });
    QObject::connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == socket_) {
            awaitingPong_ = false;
        }
    });
    // The open timer stops a handshake that hangs; _onOpenTimeout checks that the socket is still
    // unopened.
    openTimer_.start(kOpenLimitMs);
    socket->open(url_);
}

void SignalingClient::_onOpened(QWebSocket* socket) {
    if (socket != socket_) {
        return;
    }
    openTimer_.stop();
    opened_ = true;
    _setState(SignalState::connected);
    _log("Сокет открыт, регистрируюсь" + (id_ ? " (ID " + *id_ + ")" : QString()) + " …");
    // A successful open resets the backoff, so the next failure waits the first delay again.
    delayMs_ = kFirstDelayMs;
    awaitingPong_ = false;
    pingTimer_.start(pingInterval_);
    // Registration goes out on every open, with the stored ID and key when they are known.
    _send(signaling::registerMessage(id_, key_));
    _finishAttempt();
}

void SignalingClient::_onError(QWebSocket* socket) {
    if (socket != socket_) {
        return;
    }
    // The log tells a broken link from a connection that never came up.
    const bool wasOpen = opened_;
    const QString error = socket->errorString();
    _log((wasOpen ? "Ошибка сокета: " : "Не удалось подключиться: ") + error);
    _scheduleReconnect();
}

void SignalingClient::_onClosed(QWebSocket* socket) {
    if (socket != socket_) {
        return;
    }
    // An error usually comes first and has already detached the socket, so this runs only for a
    // close without one.
    if (!opened_) {
        // Closed during the handshake without an error of its own.
        _log("Не удалось подключиться: " + socket->errorString());
    }
    _scheduleReconnect();
}

void SignalingClient::_onOpenTimeout() {
    // The timer may fire after the socket has opened or been replaced.
    if (socket_ == nullptr || opened_) {
        return;
    }
    _log(QStringLiteral("Не удалось подключиться: нет ответа за 15 с"));
    _scheduleReconnect();
}

void SignalingClient::_onPingDue() {
    if (socket_ == nullptr || !opened_) {
        return;
    }
    // No pong and no message since the last ping: the link counts as dead.
    if (awaitingPong_) {
        _log(QStringLiteral("Ошибка сокета: сервер не ответил на ping"));
        _scheduleReconnect();
        return;
    }
    awaitingPong_ = true;
    socket_->ping();
}

void SignalingClient::_scheduleReconnect() {
    // Every failure path detaches and frees the current socket here, so later signals from it are
    // ignored.
    _setState(SignalState::disconnected);
    if (QWebSocket* socket = _detachSocket()) {
        socket->abort();
        socket->deleteLater();
    }
    // After dispose, resetId or destruction no reconnect is scheduled.
    if (stopped_) {
        return;
    }
    reconnectTimer_.stop();
    _log(QStringLiteral("Нет связи. Повтор через %1 с …")
             .arg(static_cast<int>(std::lround(delayMs_ / 1000.0))));
    // The current delay is used, then doubled for the next failure and kept between kFirstDelayMs
    // and kMaxDelayMs; the log shows the unscaled delay in seconds.
    reconnectTimer_.start(waitScale_(std::chrono::milliseconds(delayMs_)));
    delayMs_ = std::clamp(delayMs_ * 2, kFirstDelayMs, kMaxDelayMs);
}

QWebSocket* SignalingClient::_detachSocket() {
    openTimer_.stop();
    pingTimer_.stop();
    QWebSocket* socket = socket_;
    // An attempt is still pending only if the socket never opened; its waiter must be resumed now
    // or connect() would never complete.
    const bool attemptPending = socket != nullptr && !opened_;
    socket_ = nullptr;
    opened_ = false;
    if (socket != nullptr) {
        // Every connection from the socket to this object is cut, so nothing it emits later
        // reaches the handlers.
        QObject::disconnect(socket, nullptr, this, nullptr);
    }
    if (attemptPending) {
        _finishAttempt();
    }
    return socket;
}

void SignalingClient::_handleText(const QString& text) {
    const auto message = signaling::parseServerMessage(text);
    if (!message) {
        return;
    }
    // Callbacks left empty are skipped.
    const auto call = [](const auto& callback, const auto&... args) {
        if (callback) {
            callback(args...);
        }
    };
    std::visit(Overloaded{
                   [&](const signaling::Registered& m) {
                       // The server may omit id or key; the ones already held are kept.
                       if (m.id) {
                           id_ = m.id;
                       }
                       if (m.key) {
                           key_ = m.key;
                       }
                       _setState(SignalState::registered);
                       // The new key reaches its callback before onRegistered, so the caller can
                       // store it with the ID.
                       if (m.key) {
                           call(callbacks_.onDeviceKey, *m.key);
                       }
                       if (id_) {
                           call(callbacks_.onRegistered, *id_);
                       }
                   },
                   [&](const signaling::ConnectRequest& m) {
                       call(callbacks_.onConnectRequest, m.from, m.data);
                   },
                   [&](const signaling::ConnectResponse& m) {
                       call(callbacks_.onConnectResponse, m.from, m.accepted, m.data);
                   },
                   [&](const signaling::Signal& m) { call(callbacks_.onSignal, m.from, m.data); },
                   [&](const signaling::PeerOffline& m) { call(callbacks_.onPeerOffline, m.id); },
                   [&](const signaling::Bye& m) { call(callbacks_.onBye, m.from); },
                   [&](const signaling::Presence& m) { call(callbacks_.onPresence, m.online); },
               },
               *message);
}

void SignalingClient::queryPresence(const QStringList& ids) {
    // An empty list sends nothing.
    if (!ids.isEmpty()) {
        _send(signaling::presenceMessage(ids));
    }
}

void SignalingClient::connectRequest(const QString& to, const QJsonObject& data) {
    _send(signaling::connectRequestMessage(to, data));
}

void SignalingClient::connectResponse(const QString& to, bool accepted,
                                      const std::optional<QJsonObject>& data) {
    _send(signaling::connectResponseMessage(to, accepted, data));
}

void SignalingClient::sendSignal(const QString& to, const QJsonObject& data) {
    _send(signaling::signalMessage(to, data));
}

void SignalingClient::bye(const QString& to) {
    _send(signaling::byeMessage(to));
    // The last word of a session goes to the socket at once: what follows may
    // leave the event loop no turn to write it (a process ending because its
    // X server went away).
    if (socket_ != nullptr && opened_) {
        socket_->flush();
    }
}

void SignalingClient::_send(const QString& text) {
    // While no socket is open, messages are dropped without notice.
    if (socket_ != nullptr && opened_) {
        socket_->sendTextMessage(text);
    }
}

QCoro::Task<> SignalingClient::resetId() {
    id_.reset();
    key_.reset();
    // stopped_ keeps the detach and close from scheduling a reconnect; connect() below clears it
    // again.
    stopped_ = true;
    reconnectTimer_.stop();
    if (QWebSocket* socket = _detachSocket()) {
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            socket->close();
            // The wait ends at disconnected or after kCloseWait, whichever comes first.
            co_await qCoro(socket, &QWebSocket::disconnected, kCloseWait);
        }
        socket->deleteLater();
    }
    co_await connect();
}

QCoro::Task<> SignalingClient::dispose() {
    stopped_ = true;
    reconnectTimer_.stop();
    // QPointer becomes null if the socket is deleted during the wait, and the check below then
    // skips deleteLater.
    QPointer<QWebSocket> socket = _detachSocket();
    if (socket != nullptr) {
        const bool open = socket->state() == QAbstractSocket::ConnectedState;
        socket->close();
        // What was sent last (a "bye" at exit) leaves before the close frame;
        // give it a moment to reach the server before the process goes.
        if (open && socket->state() != QAbstractSocket::UnconnectedState) {
            co_await qCoro(socket.data(), &QWebSocket::disconnected, kCloseWait);
        }
        if (socket != nullptr) {
            socket->deleteLater();
        }
    }
    // The state is reported as disconnected even when there was no socket.
    _setState(SignalState::disconnected);
}

void SignalingClient::_setState(SignalState state) {
    state_ = state;
    if (callbacks_.onState) {
        callbacks_.onState(state);
    }
}

void SignalingClient::_log(const QString& text) {
    if (callbacks_.onLog) {
        callbacks_.onLog(text);
    }
}

}  // namespace corvane
