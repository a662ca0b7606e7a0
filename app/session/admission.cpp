/*
 * Decides who may open a remote session with this installation and tracks the sessions that
 * result. For an outgoing attempt, requestConnection sends a request; onConnectResponse answers a
 * password challenge with a saved or newly asked password and resends; on acceptance _startSession
 * creates the one controller session. For an incoming request, onConnectRequest rejects busy,
 * duplicate, over-limit or throttled peers, checks a password proof against a nonce it issued, and
 * otherwise uses auto-accept or the consent dialog. Sessions report their end through a callback
 * into _onSessionClosed, and signals and byes reach them by peer ID through sessionFor.
 */
#include "app/session/admission.h"

#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "app/core/app_settings.h"
#include "app/core/i18n.h"
#include "app/directory/signaling_client.h"
#include "app/session/admission_proof.h"

namespace corvane {

namespace {

// Removes the peer from the pending set however the handling ends, also when
// the coroutine is destroyed at a suspension point; not when admission itself
// is gone by then (a dialog answered during shut-down).
class PendingGuard {
public:
    PendingGuard(QSet<QString>& pending, QString peer, QObject* owner)
        : pending_(pending), peer_(std::move(peer)), owner_(owner) {
        pending_.insert(peer_);
    }
    // owner_ reads null once the Admission is destroyed, together with the set pending_ refers to,
    // so the removal is skipped then.
    ~PendingGuard() {
        if (owner_) {
            pending_.remove(peer_);
        }
    }
    // A copy would remove the same peer a second time when destroyed.
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;

private:
    QSet<QString>& pending_;
    QString peer_;
    QPointer<QObject> owner_;
};

// A missing key or a value that is not boolean counts as false.
bool isTrue(const QJsonObject& data, const char* key) {
    return data.value(QLatin1String(key)).toBool(false);
}

}  // namespace

Admission::Admission(AppSettings& settings, AdmissionSignals signaling, SessionFactory& sessions,
                     AdmissionUi ui)
    : settings_(settings),
      signals_(std::move(signaling)),
      sessions_(sessions),
      ui_(std::move(ui)),
      signalState_(SignalState::disconnected) {}

Admission::~Admission() = default;

std::optional<QString> Admission::onRegistered(const QString& id,
                                               const QStringList& launchArgs) {
    // myId_ is what requestConnection compares against, so the user cannot connect to this
    // installation itself.
    myId_ = id;
    ui_.log(QStringLiteral("Мой ID: %1").arg(id));
    return autoConnect_.take(launchArgs);
}

QStringList Admission::hostPeers() const {
    QStringList peers;
    for (const HostEntry& entry : hostSessions_) {
        peers.append(entry.peer);
    }
    return peers;
}

std::optional<QString> Admission::controllerPeer() const { return controllerPeer_; }

// The controller session is checked first, then host entries in order; the first match wins, and
// null means no session with that peer.
AdmittedSession* Admission::sessionFor(const QString& peer) const {
    if (controllerSession_ && controllerPeer_ == peer) {
        return controllerSession_.get();
    }
    for (const HostEntry& entry : hostSessions_) {
        if (entry.peer == peer) {
            return entry.session.get();
        }
    }
    return nullptr;
}

// "nv" is true only with the native engine chosen and canDecode set and reporting true. "pwok" is
// always true; the host reads it to decide whether a password challenge may be sent or the consent
// dialog is used directly.
QCoro::Task<QJsonObject> Admission::_requestPayload() {
    bool nv = false;
    if (settings_.videoEngine.get() == QLatin1String("native") && ui_.canDecode) {
        nv = co_await ui_.canDecode();
    }
    QJsonObject data;
    data.insert(QStringLiteral("nv"), nv);
    data.insert(QStringLiteral("cur"), settings_.showRemoteCursor.get());
    data.insert(QStringLiteral("pwok"), true);
    co_return data;
}

QCoro::Task<> Admission::requestConnection(QString fieldText) {
    const QString id = fieldText.trimmed();
    // An empty field or this installation's own ID is refused before any signalling.
    if (id.isEmpty() || id == myId_) {
        ui_.snack(corvane::tr(QStringLiteral("enter_valid_id")));
        co_return;
    }
    if (signalState_ != SignalState::registered) {
        ui_.snack(corvane::tr(QStringLiteral("no_server_conn")));
        co_return;
    }
    // Only one outgoing attempt at a time; connecting_ is cleared by a response from the target, a
    // bye from it, or an offline notice.
    if (controllerSession_ || connecting_) {
        ui_.log(QStringLiteral("Уже идёт подключение как контроллер — новый запрос пропущен"));
        co_return;
    }
    // connecting_ is set before the await, so a second click while the payload is built is already
    // refused.
    connecting_ = true;
    outstandingTarget_ = id;
    ui_.log(QStringLiteral("Подключаюсь к %1…").arg(id));
    QPointer<Admission> self(this);
    const QJsonObject data = co_await _requestPayload();
    // Building the payload may await a decoder check; if the Admission is destroyed meanwhile,
    // nothing is sent.
    if (!self) {
        co_return;
    }
    signals_.connectRequest(id, data);
}

void Admission::_rejectRequest(const QString& from, const QString& reason) {
    signals_.connectResponse(from, false, std::nullopt);
    ui_.log(QStringLiteral("Отклонил %1: %2").arg(from, reason));
}

QCoro::Task<> Admission::onConnectRequest(QString from, QJsonObject data) {
    ui_.log(QStringLiteral("Входящий запрос от %1").arg(from));
    if (controllerSession_) {
        _rejectRequest(from, QStringLiteral("мы в сессии как контроллер"));
        co_return;
    }
    if (sessionFor(from) || pending_.contains(from)) {
        _rejectRequest(from, QStringLiteral("запрос от него уже обрабатывается"));
        co_return;
    }
    // Peers still being handled count toward the limit, so several consent dialogs open at once
    // cannot overshoot it.
    if (static_cast<int>(hostSessions_.size()) + pending_.size() >= kMaxHostSessions) {
        _rejectRequest(from, QStringLiteral("достигнут предел одновременных сессий (4)"));
        co_return;
    }
    // Password guessing through the rendezvous server is slowed down per peer.
    const int64_t lockedMs = throttle_.lockedFor(from, ui_.nowMs());
    if (lockedMs > 0) {
        // Rounds up to whole minutes: 60,000 ms gives 1, 61,000 ms gives 2.
        const int64_t minutes = (lockedMs + 59'999) / 60'000;
        _rejectRequest(from, QStringLiteral("слишком много неверных паролей, пауза %1 мин")
                                 .arg(minutes));
        co_return;
    }
    // From here until this coroutine ends the peer is in pending_, so another request from it
    // meanwhile is rejected above.
    PendingGuard guard(pending_, from, this);

    const QString accessPassword = settings_.accessPassword.get();
    const bool hasAccess = !accessPassword.isEmpty();
    // The session password is always a candidate and the access password only when set; a proof
    // matching either is accepted.
    QStringList candidates{settings_.sessionPassword()};
    if (hasAccess) {
        candidates.append(accessPassword);
    }
    // A set access password turns auto-accept off, so the peer must prove a password or face the
    // dialog.
    const bool autoAccept = settings_.autoAccept.get() && !hasAccess;
    const QJsonValue pwValue = data.value(QStringLiteral("pw"));
    // A "pw" of the wrong type gets no reply at all, unlike the explicit rejections above.
    if (!pwValue.isUndefined() && !pwValue.isNull() && !pwValue.isString()) {
        ui_.log(QStringLiteral("Запрос от %1 с неверным полем pw — без ответа").arg(from));
        co_return;
    }
    const std::optional<QString> pw =
        pwValue.isString() ? std::optional<QString>(pwValue.toString()) : std::nullopt;
    const bool noPw = isTrue(data, "noPw");
    const bool nv = isTrue(data, "nv");
    const bool cur = isTrue(data, "cur");

    if (autoAccept) {
        co_await _consent(from, nv, cur);
        co_return;
    }
    const auto nonce = nonces_.constFind(from);
    // A proof is checked only against a nonce this side issued to that peer; a "pw" with no such
    // nonce falls through and gets a fresh challenge.
    if (pw && nonce != nonces_.constEnd()) {
        if (_passwordsPaused(from)) {
            co_return;
        }
        const bool matches = std::any_of(candidates.cbegin(), candidates.cend(),
                                         [&](const QString& candidate) {
                                             return admission::proofsEqual(
                                                 *pw, admission::authAnswer(nonce->nonce, candidate));
                                         });
        if (matches) {
            // The nonce is spent on success, so the same proof cannot be accepted twice.
            nonces_.remove(from);
            throttle_.reset(from);
            ui_.log(QStringLiteral("Пароль принят — стартую как хост для %1").arg(from));
            signals_.connectResponse(from, true, std::nullopt);
            co_await _startSession(from, true, nv, cur);
            co_return;
        }
    }
    // The peer declines to give a password: this is allowed, via the consent dialog, only while no
    // access password is set.
    if (noPw) {
        nonces_.remove(from);
        if (hasAccess) {
            _rejectRequest(from, QStringLiteral("нужен пароль (вход без пароля запрещён)"));
            co_return;
        }
        co_await _consent(from, nv, cur);
        co_return;
    }
    // A client that did not announce "pwok" cannot answer a challenge, so without an access
    // password it goes straight to the dialog.
    if (!hasAccess && !isTrue(data, "pwok")) {
        co_await _consent(from, nv, cur);
        co_return;
    }
    // Only an answer to a challenge counts as a wrong guess; a first request without "pw" just
    // receives a nonce.
    if (pw) {
        const ProofThrottle::Lockout lockout = throttle_.recordWrong(from, ui_.nowMs());
        if (lockout.peerMs > 0) {
            ui_.log(QStringLiteral("Слишком много неверных паролей от %1 — пауза %2 мин")
                        .arg(from)
                        .arg(lockout.peerMs / 60'000));
        }
        if (lockout.hostWideMs > 0) {
            // Whoever guessed may have learnt something of the password in use.
            settings_.renewSessionPassword();
            ui_.passwordRenewed();
            ui_.log(QStringLiteral("Слишком много неверных паролей от разных ID — пароль сессии заменён, "
                                   "вход по паролю на паузе %1 мин")
                        .arg(lockout.hostWideMs / 60'000));
        }
    }
    // Checked after recording so the guess that started a host-wide pause gets a rejection rather
    // than a new nonce.
    if (_passwordsPaused(from)) {
        co_return;
    }
    // The nonce is stored per peer, so it replaces any earlier one and a later proof must answer
    // this one.
    const QString fresh = _issueNonce(from);
    ui_.log(pw ? QStringLiteral("Неверный пароль от %1").arg(from)
               : QStringLiteral("Запрошен пароль у %1").arg(from));
    QJsonObject challenge;
    challenge.insert(QStringLiteral("needPassword"), true);
    challenge.insert(QStringLiteral("nonce"), fresh);
    // "wrong" tells the client to drop its saved password for this host and ask the user again.
    challenge.insert(QStringLiteral("wrong"), pw.has_value());
    signals_.connectResponse(from, false, challenge);
}

QCoro::Task<> Admission::_consent(QString from, bool nv, bool cur) {
    bool yes = true;
    // Auto-accept is checked again here because noPw and missing-pwok requests also reach this
    // method.
    if (settings_.autoAccept.get() && settings_.accessPassword.get().isEmpty()) {
        ui_.log(QStringLiteral("Авто-приём: разрешил %1 — стартую как хост").arg(from));
    } else {
        QPointer<Admission> self(this);
        yes = co_await ui_.askConsent(from);
        if (!self) {
            co_return;
        }
        // A controller session may have started while the dialog was open, so a yes is turned into
        // a rejection then.
        if (yes && controllerSession_) {
            _rejectRequest(from, QStringLiteral("мы уже в сессии как контроллер"));
            co_return;
        }
        ui_.log(yes ? QStringLiteral("Разрешил %1 — стартую как хост").arg(from)
                    : QStringLiteral("Отклонил %1").arg(from));
    }
    if (yes) {
        // An accepted peer starts over with a clean record of wrong guesses.
        throttle_.reset(from);
    }
    signals_.connectResponse(from, yes, std::nullopt);
    if (yes) {
        co_await _startSession(from, true, nv, cur);
    }
}

QCoro::Task<> Admission::onConnectResponse(QString from, bool accepted, QJsonObject data) {
    // Responses from anyone but the outstanding target, or with no attempt in flight, are ignored.
    if (!connecting_ || controllerSession_ || outstandingTarget_ != from) {
        co_return;
    }
    // connecting_ is cleared before any await and set again just before a resend, so cancelling
    // the password dialog leaves no attempt open.
    connecting_ = false;
    QPointer<Admission> self(this);
    if (!accepted && isTrue(data, "needPassword")) {
        const QJsonValue nonceValue = data.value(QStringLiteral("nonce"));
        // A challenge with no string nonce ends the attempt silently.
        if (!nonceValue.isString()) {
            co_return;
        }
        const QString nonce = nonceValue.toString();
        const bool wrong = isTrue(data, "wrong");
        QMap<QString, QString> saved = settings_.savedPasswords.get();
        PasswordAnswer answer;
        // A saved password is used only for a first challenge; after a "wrong" reply it is deleted
        // from the settings and the user is asked instead.
        if (wrong || !saved.contains(from)) {
            if (wrong) {
                ui_.snack(corvane::tr(QStringLiteral("pw_wrong")));
                if (saved.remove(from) > 0) {
                    settings_.savedPasswords.set(saved);
                    settings_.save();
                }
            }
            const std::optional<PasswordAnswer> asked = co_await ui_.askPassword();
            if (!self) {
                co_return;
            }
            if (!asked) {
                ui_.log(QStringLiteral("Подключение к %1 отменено").arg(from));
                co_return;
            }
            answer = *asked;
        } else {
            answer.pw = saved.value(from);
        }
        // The resend carries only the answer derived from the host's nonce and the password, or
        // the noPw flag instead.
        QJsonObject request = co_await _requestPayload();
        if (!self) {
            co_return;
        }
        connecting_ = true;
        if (answer.noPw) {
            ui_.log(QStringLiteral("Подключаюсь к %1 без пароля (жду подтверждения хоста)")
                        .arg(from));
            request.insert(QStringLiteral("noPw"), true);
        } else {
            // A password is kept only when the user asked for it and it is not empty.
            if (answer.save && !answer.pw.isEmpty()) {
                QMap<QString, QString> passwords = settings_.savedPasswords.get();
                passwords.insert(from, answer.pw);
                settings_.savedPasswords.set(passwords);
                settings_.save();
            }
            ui_.log(QStringLiteral("Отправляю пароль для %1").arg(from));
            request.insert(QStringLiteral("pw"), admission::authAnswer(nonce, answer.pw));
        }
        signals_.connectRequest(from, request);
        co_return;
    }
    ui_.log(QStringLiteral("Ответ от %1: %2")
                .arg(from, accepted ? QStringLiteral("принят") : QStringLiteral("отклонён")));
    if (accepted) {
        // The controller side passes false for both flags; SessionRequest ignores them unless
        // hosting.
        co_await _startSession(from, false, false, false);
    } else {
        ui_.snack(corvane::tr(QStringLiteral("conn_rejected_by"), {{QStringLiteral("id"), from}}));
    }
}

QCoro::Task<> Admission::_startSession(QString peer, bool host, bool peerNativeVideo,
                                       bool peerWantsCursor) {
    ui_.log(QStringLiteral("Сессия с %1 (%2)")
                .arg(peer, host ? QStringLiteral("хост") : QStringLiteral("контроллер")));
    SessionRequest request{peer, host, host && peerNativeVideo, host && peerWantsCursor};
    QPointer<Admission> self(this);
    // The close callback holds a QPointer and the peer ID, so a session that ends after the
    // Admission is gone calls nothing.
    auto session = sessions_.create(request, [self, peer] {
        if (self) {
            self->_onSessionClosed(peer);
        }
    });
    // The raw pointer is taken before ownership moves into the host list or controllerSession_.
    AdmittedSession* started = session.get();
    if (host) {
        hostSessions_.push_back(HostEntry{peer, std::move(session)});
    } else {
        controllerSession_ = std::move(session);
        controllerPeer_ = peer;
        // With the intro setting the screen opens right away with the intro; otherwise
        // openSessionScreenPlain opens it later without.
        if (settings_.matrixIntro.get()) {
            _openSessionScreen(true);
        }
    }
    const rtc::Status status = co_await started->start();
    // On failure the session is closed only if it is still the one tracked for this peer; one that
    // already ended and was removed is left alone.
    if (status.ok() || !self || sessionFor(peer) != started) {
        co_return;
    }
    ui_.log(QStringLiteral("Не удалось начать сессию с %1: %2").arg(peer, status.error));
    co_await started->close();
}

void Admission::openSessionScreenPlain() {
    if (!settings_.matrixIntro.get()) {
        _openSessionScreen(false);
    }
}

void Admission::_openSessionScreen(bool intro) {
    // screenOpen_ keeps the screen from opening twice, and there is a screen only for a controller
    // session.
    if (!controllerSession_ || screenOpen_) {
        return;
    }
    screenOpen_ = true;
    if (ui_.openSessionScreen) {
        ui_.openSessionScreen(intro);
    }
}

void Admission::_onSessionClosed(const QString& peer) {
    std::unique_ptr<AdmittedSession> ended;
    if (controllerPeer_ == peer && controllerSession_) {
        // A controller session that ends also closes its screen, and only if this side opened it.
        if (screenOpen_) {
            screenOpen_ = false;
            if (ui_.closeSessionScreen) {
                ui_.closeSessionScreen();
            }
        }
        ended = std::move(controllerSession_);
        controllerPeer_.reset();
    } else {
        const auto it = std::find_if(hostSessions_.begin(), hostSessions_.end(),
                                     [&](const HostEntry& e) { return e.peer == peer; });
        if (it != hostSessions_.end()) {
            ended = std::move(it->session);
            hostSessions_.erase(it);
        }
    }
    ui_.snack(corvane::tr(QStringLiteral("session_ended"), {{QStringLiteral("id"), peer}}));
    // The session reports its end from inside its own code: free it once
    // that code has returned to the event loop.
    if (ended) {
        retired_.push_back(std::move(ended));
        // The timer is bound to this, so it does not fire if the Admission is destroyed first.
        QTimer::singleShot(0, this, [this] { retired_.clear(); });
    }
}

void Admission::onSignal(const QString& from, const QJsonObject& data) {
    if (AdmittedSession* session = sessionFor(from)) {
        session->handleSignal(data);
    }
}

void Admission::onBye(const QString& from) {
    if (AdmittedSession* session = sessionFor(from)) {
        ui_.log(QStringLiteral("Партнёр %1 завершил сессию").arg(from));
        // The close task is not awaited; the session's end arrives later through its close
        // callback.
        static_cast<void>(session->close());
        ui_.snack(corvane::tr(QStringLiteral("peer_offline"), {{QStringLiteral("id"), from}}));
    }
    // Anyone can send a "bye"; only the peer asked ends the outgoing request.
    if (outstandingTarget_ == from) {
        connecting_ = false;
    }
}

bool Admission::_passwordsPaused(const QString& from) {
    // The host-wide pause refuses every peer, and the peer's nonce is dropped so no proof can be
    // answered until a new challenge.
    const int64_t pausedMs = throttle_.hostWideLockedFor(ui_.nowMs());
    if (pausedMs <= 0) {
        return false;
    }
    nonces_.remove(from);
    _rejectRequest(from, QStringLiteral("слишком много неверных паролей, пауза %1 мин").arg((pausedMs + 59'999) / 60'000));
    return true;
}

QString Admission::_issueNonce(const QString& peer) {
    const int64_t now = ui_.nowMs();
    // A peer that already holds a nonce just replaces it. Otherwise, when the table is full,
    // nonces older than the throttle window go first, and if it is still full the oldest one is
    // evicted.
    if (nonces_.size() >= kMaxNonces && !nonces_.contains(peer)) {
        nonces_.removeIf([now](const auto& entry) { return now - entry.value().issuedMs >= ProofThrottle::kWindowMs; });
    }
    if (nonces_.size() >= kMaxNonces && !nonces_.contains(peer)) {
        const auto oldest = std::min_element(nonces_.begin(), nonces_.end(), [](const Challenge& a, const Challenge& b) {
            return a.issuedMs < b.issuedMs;
        });
        nonces_.erase(oldest);
    }
    const QString fresh = admission::newNonce();
    nonces_.insert(peer, Challenge{fresh, now});
    return fresh;
}

void Admission::onPeerOffline(const QString& id) {
    connecting_ = false;
    ui_.snack(corvane::tr(QStringLiteral("peer_offline"), {{QStringLiteral("id"), id}}));
}

QCoro::Task<> Admission::closeAll() {
    // Pointers are collected first because a closing session can call back into _onSessionClosed,
    // which erases from hostSessions_ and moves controllerSession_ away.
    std::vector<AdmittedSession*> open;
    for (const HostEntry& entry : hostSessions_) {
        open.push_back(entry.session.get());
    }
    if (controllerSession_) {
        open.push_back(controllerSession_.get());
    }
    for (AdmittedSession* session : open) {
        co_await session->close();
    }
}

}  // namespace corvane
