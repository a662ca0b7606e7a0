/*
 * Builds and runs the home screen's state. initState makes the parts in dependency order
 * (signaling client, account, address book, update service, session factory, admission) and wires
 * each callback to a lambda on this state. Two timers then drive presence queries and update
 * checks. Coroutines that nobody awaits are started through detach. The log goes to the file and,
 * while a view is attached, to a capped list that the view redraws from; shut-down runs through
 * dispose, which disposeLater uses to finish after the view is gone.
 */
#include "app/home/home_state.h"

#include <QElapsedTimer>

#include "app/core/app_log.h"
#include "app/core/app_settings.h"
#include "app/core/data_paths.h"
#include "app/core/home_log_sink.h"
#include "app/core/i18n.h"
#include "app/corvane_video/corvane_video.h"
#include "app/directory/app_version.h"
#include "webrtc/media_stream.h"

namespace corvane {

namespace {

// An empty dataDir in the config selects the default data folder. The ID, device key and book
// stores and the account all use that same folder.
QString dataDirOf(const HomeConfig& config) {
    return config.dataDir.isEmpty() ? paths::dataDir() : config.dataDir;
}

// The state whose _addLog is the home log sink now: a state that goes
// removes only its own (a new home screen may have installed its own first).
const HomeState* gSinkOwner = nullptr;

// Clears the sink only for its owner. If state A goes after state B has installed its sink,
// gSinkOwner is B, and B's sink stays.
void releaseSink(const HomeState* state) {
    if (gSinkOwner == state) {
        setHomeLogSink({});
        gSinkOwner = nullptr;
    }
}

// Runs a task that nobody awaits; the task keeps itself alive to its end.
void detach(QCoro::Task<> task) { static_cast<void>(std::move(task)); }

}  // namespace

// Only stores settings and opens the stores; the parts that accessors such as connecting()
// dereference are made in initState.
HomeState::HomeState(AppSettings& settings, HomeConfig config, HomeView& view)
    : settings_(settings),
      config_(std::move(config)),
      view_(&view),
      idStore_(dataDirOf(config_)),
      keyStore_(dataDirOf(config_)),
      bookStore_(dataDirOf(config_)) {}

HomeState::~HomeState() {
    // The sink must not call into a state that is gone.
    releaseSink(this);
}

void HomeState::initState() {
    // The sink is installed first so the start-up lines below, and those of every part, reach this
    // state's log.
    setHomeLogSink([this](const QString& text) { _addLog(text); });
    gSinkOwner = this;
    _addLog(QStringLiteral("Corvane %1 запущен").arg(QLatin1String(kCurrentVersion)));
    _addLog(QStringLiteral("Лог-файл: ") + AppLog::instance().path());

    // These callbacks reach admission_ and book_, which are made further down; connect is first
    // called in _startId, after every part exists.
    SignalingClient::Callbacks callbacks;
    callbacks.onLog = [this](const QString& text) { _addLog(text); };
    callbacks.onState = [this](SignalState state) { _onState(state); };
    callbacks.onRegistered = [this](const QString& id) { _onRegistered(id); };
    callbacks.onDeviceKey = [this](const QString& key) { keyStore_.save(key); };
    // The admission handlers are coroutines; detach lets them run on after the callback returns.
    callbacks.onConnectRequest = [this](const QString& from, const QJsonObject& data) {
        detach(admission_->onConnectRequest(from, data));
    };
    callbacks.onConnectResponse = [this](const QString& from, bool accepted,
                                         const QJsonObject& data) {
        detach(admission_->onConnectResponse(from, accepted, data));
    };
    callbacks.onSignal = [this](const QString& from, const QJsonObject& data) {
        admission_->onSignal(from, data);
    };
    callbacks.onPeerOffline = [this](const QString& id) { admission_->onPeerOffline(id); };
    callbacks.onBye = [this](const QString& from) { admission_->onBye(from); };
    callbacks.onPresence = [this](const QSet<QString>& online) { book_->setOnline(online); };
    sig_ = std::make_unique<SignalingClient>(config_.server.signalingUrl(), config_.server.tls(),
                                             std::move(callbacks));

    auth_ = std::make_unique<AuthService>(config_.server.accountBaseUrl, config_.server.tls(),
                                          dataDirOf(config_));
    book_ = std::make_unique<AddressBook>(
        *auth_, bookStore_,
        AddressBook::Hooks{[this] { _redraw(); },
                           [this] { return signalState_ == SignalState::registered; },
                           [this](const QStringList& ids) { sig_->queryPresence(ids); }});
    update_ = std::make_unique<UpdateService>(config_.server.accountBaseUrl, config_.server.tls(),
                                              config_.server.publisherPublicKey);
    RtcSessionFactory::Hooks hooks;
    hooks.log = [this](const QString& text) { _addLog(text); };
    hooks.remoteStream = [this](const QString& peer, rtc::MediaStream* stream) {
        _onRemoteStream(peer, stream);
    };
    hooks.nativeVideo = [this](const QString& peer) { _onNativeVideo(peer); };
    hooks.stalled = [this](const QString& peer, const QString&) {
        _snack(corvane::tr(QStringLiteral("peer_stalled"), {{QStringLiteral("id"), peer}}));
    };
    hooks.fileReceived = [this](const QString& name, const QString& path) {
        _addLog(QStringLiteral("Файл получен: ") + path);
        _snack(corvane::tr(QStringLiteral("file_received"), {{QStringLiteral("name"), name}}));
    };
    // The session factory sends through *sig_ and Admission uses *sessions_, so each is made after
    // what it refers to.
    sessions_ = std::make_unique<RtcSessionFactory>(settings_, *sig_, std::move(hooks),
                                                    config_.sessionEnvironment);
    AdmissionSignals sends{
        [this](const QString& to, const QJsonObject& data) { sig_->connectRequest(to, data); },
        [this](const QString& to, bool accepted, const std::optional<QJsonObject>& data) {
            sig_->connectResponse(to, accepted, data);
        }};
    admission_ = std::make_unique<Admission>(settings_, std::move(sends), *sessions_,
                                             _admissionUi());

    presenceTimer_.setInterval(kPresenceIntervalMs);
    connect(&presenceTimer_, &QTimer::timeout, this, [this] { book_->_queryPresence(); });
    presenceTimer_.start();

    settings_.load();
    detach(_startId());
    detach(_startAccount());

    // The first check comes 3 s after start-up, then one every 300 s; _checkUpdate skips them
    // while a record is held.
    QTimer::singleShot(kFirstUpdateCheckMs, this, [this] { detach(_checkUpdate()); });
    updateTimer_.setInterval(kUpdateIntervalMs);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { detach(_checkUpdate()); });
    updateTimer_.start();
}

AdmissionUi HomeState::_admissionUi() {
    AdmissionUi ui;
    ui.log = [this](const QString& text) { _addLog(text); };
    ui.snack = [this](const QString& text) { _snack(text); };
    // With the view gone, consent is refused and no password is given.
    ui.askConsent = [this](const QString& from) -> QCoro::Task<bool> {
        if (view_ == nullptr) {
            co_return false;
        }
        co_return co_await view_->askConsent(from);
    };
    ui.askPassword = [this]() -> QCoro::Task<std::optional<PasswordAnswer>> {
        if (view_ == nullptr) {
            co_return std::nullopt;
        }
        co_return co_await view_->askPassword();
    };
    ui.canDecode = [] { return CorvaneVideo::canDecode(); };
    ui.openSessionScreen = [this](bool intro) {
        if (view_ != nullptr) {
            view_->openSessionScreen(intro);
        }
    };
    ui.closeSessionScreen = [this] {
        if (view_ != nullptr) {
            view_->closeSessionScreen();
        }
    };
    ui.passwordRenewed = [this] { _redraw(); };
    // One monotonic clock serves all states and starts on the first call, so nowMs counts
    // milliseconds from then, not from start-up.
    ui.nowMs = [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return clock.elapsed();
    };
    return ui;
}

QCoro::Task<> HomeState::_startId() {
    // A saved ID and its device key are handed to the client before it connects. Without one, the
    // ID arrives through _onRegistered, which saves it.
    if (const std::optional<QString> id = idStore_.load()) {
        sig_->setIdentity(id, keyStore_.load());
        _addLog(QStringLiteral("Загружен сохранённый ID: ") + *id);
    }
    co_await sig_->connect();
}

QCoro::Task<> HomeState::_startAccount() {
    QPointer<HomeState> self(this);
    co_await auth_->restore();
    // Each await may outlive the state or follow dispose, so both are checked before going on.
    if (!self || disposed_) {
        co_return;
    }
    _redraw();
    if (auth_->signedIn()) {
        co_await book_->_mergeLocalBookToServer();
        if (!self || disposed_) {
            co_return;
        }
    }
    co_await book_->_loadBook();
}

void HomeState::_onState(SignalState state) {
    signalState_ = state;
    admission_->setSignalState(state);
    // A lost signaling connection also opens the log panel, unless the view is gone or the state
    // is disposed.
    if (state == SignalState::disconnected && view_ != nullptr && !disposed_) {
        view_->showLogPanel();
    }
    _redraw();
}

void HomeState::_onRegistered(const QString& id) {
    myId_ = id;
    // Admission decides from the launch arguments whether to connect at once; the ID is saved
    // before that connection starts.
    const std::optional<QString> target = admission_->onRegistered(id, config_.launchArgs);
    idStore_.save(id);
    _redraw();
    if (target) {
        detach(_connectTo(*target));
    }
}

void HomeState::_onRemoteStream(const QString& peer, rtc::MediaStream* stream) {
    // Streams from any peer but the controller peer are ignored.
    if (admission_->controllerPeer() != peer) {
        return;
    }
    controllerStream_ = stream;
    _addLog(QStringLiteral("Открываю окно просмотра"));
    if (view_ != nullptr) {
        view_->remoteStreamArrived(stream);
    }
    admission_->openSessionScreenPlain();
}

void HomeState::_onNativeVideo(const QString& peer) {
    if (admission_->controllerPeer() != peer) {
        return;
    }
    _addLog(QStringLiteral("Открываю окно просмотра"));
    admission_->openSessionScreenPlain();
}

// The file log is always written. The list is kept only while a view exists and is capped at
// kMaxLogLines, so the 101st line drops the oldest.
void HomeState::_addLog(const QString& text) {
    AppLog::instance().write(text);
    if (view_ == nullptr) {
        return;
    }
    logLines_.append(text);
    while (logLines_.size() > kMaxLogLines) {
        logLines_.removeFirst();
    }
    _redraw();
}

void HomeState::clearLog() {
    logLines_.clear();
    _redraw();
}

void HomeState::_snack(const QString& text) {
    if (view_ != nullptr) {
        view_->showNotice(text);
    }
}

void HomeState::_redraw() {
    // Nothing to draw until start-up has made the parts the screen shows.
    if (view_ != nullptr && admission_) {
        view_->redraw();
    }
}

QCoro::Task<> HomeState::_connect() {
    // The request is started before the first redraw, and the screen is redrawn again once it
    // ends.
    const QString field = view_ != nullptr ? view_->peerFieldText() : QString();
    QCoro::Task<> connecting = admission_->requestConnection(field);
    _redraw();
    co_await std::move(connecting);
    _redraw();
}

QCoro::Task<> HomeState::_connectTo(QString id) {
    if (view_ != nullptr) {
        view_->setPeerFieldText(id);
    }
    co_await _connect();
}

// Null when admission holds no session for that peer; otherwise whatever that session's
// rtcSession() gives.
RtcSession* HomeState::sessionFor(const QString& peer) const {
    AdmittedSession* session = admission_->sessionFor(peer);
    return session != nullptr ? session->rtcSession() : nullptr;
}

RtcSession* HomeState::controllerSession() const {
    const std::optional<QString> peer = admission_->controllerPeer();
    return peer ? sessionFor(*peer) : nullptr;
}

void HomeState::endSession(const QString& peer) {
    if (AdmittedSession* session = admission_->sessionFor(peer)) {
        detach(session->close());
    }
}

QCoro::Task<> HomeState::_resetId() {
    // The stored and shown ID are dropped before sig_->resetId is awaited.
    idStore_.clear();
    myId_.reset();
    _redraw();
    co_await sig_->resetId();
}

QCoro::Task<> HomeState::_pickAndSendFile(std::optional<QString> peer) {
    // The target must have a session both before the file chooser opens and again after it closes.
    const std::optional<QString> target = peer ? peer : admission_->controllerPeer();
    if (!target || sessionFor(*target) == nullptr || view_ == nullptr) {
        co_return;
    }
    QPointer<HomeState> self(this);
    const std::optional<QString> path = co_await view_->pickFile();
    if (!self || !path) {
        co_return;
    }
    // The session may have ended while the chooser was open.
    QPointer<RtcSession> session = sessionFor(*target);
    if (!session) {
        co_return;
    }
    _snack(corvane::tr(QStringLiteral("sending_file")));
    auto sending = session->sendFile(*path);
    const rtc::Status sent = co_await sending;
    // A failed send is logged only if the state still exists.
    if (self && !sent.ok()) {
        _addLog(QStringLiteral("Не удалось отправить файл: ") + sent.error);
    }
}

QCoro::Task<> HomeState::dispose() {
    // Repeat calls return at once. The flag is set before any await, so a call made meanwhile
    // returns at once too.
    if (disposed_) {
        co_return;
    }
    disposed_ = true;
    releaseSink(this);
    // Stopping the timers first means no presence query or update check starts during the awaits
    // below.
    presenceTimer_.stop();
    updateTimer_.stop();
    // Sessions are closed before the signaling client they send through is disposed.
    if (admission_) {
        co_await admission_->closeAll();
    }
    if (sig_) {
        co_await sig_->dispose();
    }
}

void HomeState::disposeLater(std::unique_ptr<HomeState> state) {
    // The view goes first, so nothing is drawn while disposing.
    state->detachView();
    // The coroutine's parameter owns the state, so the state is deleted when dispose has finished
    // and the coroutine ends.
    detach([](std::unique_ptr<HomeState> owned) -> QCoro::Task<> {
        co_await owned->dispose();
    }(std::move(state)));
}

}  // namespace corvane
