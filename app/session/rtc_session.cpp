/*
 * Runs one peer-to-peer session as host or controller, built from parts that share the
 * data-channel dispatcher, the session timers and the log. start() fetches the ICE servers, builds
 * the connection and starts heartbeats and the silence watch. The host then opens video, input and
 * data channels and sends the offer; the controller waits for the partner's tracks and channels.
 * Negotiation is opened last. A failed or dropped connection, or a stalled partner, leads to
 * close(). close() runs once: it stops the parts, says bye, stops both own-video parts, then the
 * capture and connection, and finally calls the closed callback.
 */
#include "app/session/rtc_session.h"

#include "app/corvane_video/corvane_video.h"
#include "app/host/screen_capture.h"
#include "app/session/ice_config.h"
#include "app/session/message_fields.h"
#include "app/session/session_channels.h"
#include "app/session/session_links.h"
#include "app/session/session_signaling.h"
#include "app/session/system_clipboard.h"
#include "webrtc/data_channel.h"
#include "webrtc/media_stream.h"
#include "webrtc/peer_connection.h"
#include "webrtc/rtp_sender.h"

#include <QPointer>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

// Without a log callback the session logs to a no-op, so every part can call its log
// unconditionally.
SessionLog logOf(const RtcSessionCallbacks& callbacks) {
    if (callbacks.log) {
        return callbacks.log;
    }
    return [](const QString&) {};
}

// The status returned when the session object was destroyed while an await was pending.
rtc::Status gone() { return rtc::Status::failure(QStringLiteral("сессия удалена")); }

}  // namespace

// Each environment entry, when set, replaces the real timers, ICE list, capture, sender
// capabilities, input injector or clipboard. The lambdas handed to the parts capture this and
// reach sibling members such as data_, liveness_ and hostVideo_. The own-video host's fallback
// switches hostVideo_ to the standard path on the current connection.
RtcSession::RtcSession(bool isHost, QString partnerId, SessionSignaling& signaling, bool peerNativeVideo,
                       bool peerWantsCursor, RtcSessionCallbacks callbacks, RtcSessionSettings settings,
                       const RtcSessionEnvironment& environment)
    : isHost_(isHost),
      partnerId_(std::move(partnerId)),
      signaling_(signaling),
      callbacks_(std::move(callbacks)),
      settings_(std::move(settings)),
      log_(logOf(callbacks_)),
      timers_(environment.timers ? *environment.timers : SessionTimers::real()),
      ice_(environment.ice ? *environment.ice : IceConfig::instance()),
      gatherLoopback_(environment.gatherLoopback),
      data_([this] { liveness_.partnerSpoke(); }),
      negotiation_(isHost, partnerId_, signaling, log_),
      video_(environment.capture ? *environment.capture : ScreenCapture::instance(),
             environment.senderCapabilities ? environment.senderCapabilities
                                            : StandardVideo::Capabilities(&rtc::getSenderCapabilities),
             log_),
      input_(timers_, settings_.viewOnly,
             environment.makeInput ? environment.makeInput() : InjectorInput::forThisDesktop(), log_),
      liveness_(timers_, log_, [this](const QString& reason) { _onStalled(reason); }),
      stats_(timers_, log_, [this] { return video_.encodingLine(); },
             [this](const QString& line) {
                 // The host's statistics line goes to the partner as "sres"; the partner stores it
                 // in hostStats.
                 data_.send({{QStringLiteral("t"), QStringLiteral("sres")}, {QStringLiteral("v"), line}});
             }),
      clipboard_(data_, environment.clipboard ? *environment.clipboard : SystemClipboard::application(), timers_,
                 settings_.clipboardSync, log_),
      transfer_(isHost, data_, timers_, log_, callbacks_.fileReceived),
      remoteFiles_(isHost, data_, timers_, transfer_, log_),
      nativeHost_(timers_, nativeStats,
                  {log_, [this](const QJsonObject& m) { data_.send(m); }, settings_.setHostingActive,
                   [this] { hostVideo_.fallBack(pc_.get()); }}),
      hostVideo_(video_, nativeHost_, negotiation_,
                 {settings_.videoEngine, settings_.videoCodec, peerNativeVideo,
                  {settings_.frameRate, settings_.monitorIndex, peerWantsCursor}},
                 [this] { return closed_; }, log_),
      nativeController_(timers_, {nativeTexture, nativeSize, nativeStats},
                        {log_, [this](const QJsonObject& m) { data_.send(m); }, [this] { return data_.isOpen(); },
                         [this] { liveness_.partnerSpoke(); },
                         [this] { return stats_.connectionPath(); }, settings_.showRemoteCursor}) {
    // Statistics read whether the own path is active, and its latest line, through these getters
    // at report time.
    stats_.setNativeReport({[this] { return nativeHost_.active(); }, [this] { return nativeStats.get(); }});
    // Handlers are registered here, before start() attaches any data channel.
    _registerMessages();
}

RtcSession::~RtcSession() {
    // Timers first: none may fire into a half-destroyed session.
    liveness_.stop();
    stats_.stop();
    clipboard_.stop();
    data_.attach(nullptr);
    // Dropped without close(): the shared capture must not keep a user forever.
    video_.stop();
    // The connection exists only once start() has got past the ICE fetch.
    if (pc_) {
        pc_->close();
    }
}

// ---- start -------------------------------------------------------------

QCoro::Task<rtc::Status> RtcSession::start() {
    QPointer<RtcSession> self(this);
    // The list may arrive after the session is gone.
    const IceConfig::Log iceLog = [self](const QString& text) {
        if (self) {
            self->log(text);
        }
    };
    auto fetch = ice_.get(iceLog);
    const QJsonObject ice = co_await fetch;
    // The session may have been destroyed during the fetch; only locals may be touched then.
    if (!self) {
        co_return gone();
    }
    // If close() ran during the fetch, no connection is built and start reports success.
    if (closed_) {
        co_return rtc::Status{};
    }
    rtc::Configuration configuration;
    configuration.iceServers = iceServersFromJson(ice);
    configuration.gatherLoopback = gatherLoopback_;
    pc_ = std::make_unique<rtc::PeerConnection>(configuration);
    // An empty error text means the connection was created.
    if (const QString error = pc_->initError(); !error.isEmpty()) {
        co_return rtc::Status::failure(error);
    }
    // Negotiation, statistics and the state handler are attached before any channel is opened or
    // offer sent.
    negotiation_.attach(pc_.get());
    stats_.attach(pc_.get());
    connect(pc_.get(), &rtc::PeerConnection::connectionStateChanged, this, &RtcSession::_onConnectionState);
    // The silence countdown starts with the connection itself.
    liveness_.restartSilence();
    liveness_.startHeartbeat([this] { data_.send({{QStringLiteral("t"), QStringLiteral("hb")}}); });

    if (isHost_) {
        // The host's silence check waits for a heartbeat; the controller's starts at once in the
        // other branch.
        liveness_.watchFromFirstHeartbeat();
        auto startup = _hostStartup();
        const rtc::Status hosted = co_await startup;
        if (!self) {
            co_return gone();
        }
        if (!hosted.ok()) {
            co_return hosted;
        }
    } else {
        liveness_.startWatching();
        _controllerStartup();
    }

    // Opened last: after the host's offer went out, or after the controller's track and channel
    // handlers are connected.
    auto replaying = negotiation_.open();
    co_await replaying;
    co_return rtc::Status{};
}

QCoro::Task<rtc::Status> RtcSession::_hostStartup() {
    QPointer<RtcSession> self(this);
    // Host order: video first, then input channels, the data channel and the offer. Any failure
    // returns early and the caller decides what follows.
    auto video = hostVideo_.start(*pc_);
    const rtc::Status videoStarted = co_await video;
    if (!self) {
        co_return gone();
    }
    // If the session closed during the video start, its status is returned even when ok, so start
    // goes straight on to opening negotiation without input, data or offer.
    if (!videoStarted.ok() || closed_) {
        co_return videoStarted;
    }

    // Whether input goes through the service decides how the input channels are opened.
    const bool inputViaService = co_await CorvaneVideo::inputViaService();
    if (!self) {
        co_return gone();
    }
    if (const rtc::Status opened = input_.openChannels(*pc_, inputViaService); !opened.ok()) {
        co_return opened;
    }
    const auto data = openSessionChannel(*pc_, QStringLiteral("data"), std::nullopt);
    if (!data.ok()) {
        co_return rtc::Status::failure(data.error);
    }
    data_.attach(data.value);
    // Clipboard sync starts only once data_ has a channel; the controller does the same when its
    // "data" channel arrives.
    clipboard_.start();
    // beforeOffer and afterOffer bracket the offer, so host video can act on both sides of it.
    hostVideo_.beforeOffer();

    auto offering = negotiation_.sendOffer();
    const rtc::Status offered = co_await offering;
    if (!self) {
        co_return gone();
    }
    if (!offered.ok()) {
        co_return offered;
    }
    hostVideo_.afterOffer();
    co_return rtc::Status{};
}

void RtcSession::_controllerStartup() {
    log(QStringLiteral("Жду экран от ") + partnerId_ + QStringLiteral("…"));
    // The controller creates no channels itself; it learns of the partner's tracks and channels
    // through these signals.
    connect(pc_.get(), &rtc::PeerConnection::track, this, &RtcSession::_onTrack);
    connect(pc_.get(), &rtc::PeerConnection::dataChannel, this, &RtcSession::_onDataChannel);
}

void RtcSession::_onDataChannel(rtc::DataChannel* channel) {
    const QString label = channel->label();
    // Channels are told apart by their label; an unknown label is ignored.
    if (label == QLatin1String("input")) {
        input_.useInputChannel(channel);
        log(QStringLiteral("Канал ввода открыт"));
    } else if (label == QLatin1String("move")) {
        input_.useMoveChannel(channel);
        log(QStringLiteral("Канал движения открыт"));
    } else if (label == QLatin1String("data")) {
        data_.attach(channel);
        clipboard_.start();
        log(QStringLiteral("Канал данных открыт"));
    } else if (label == QLatin1String("video")) {
        // The "video" channel belongs to the own video path and goes straight to the native
        // controller.
        nativeController_.start(channel);
    }
}

void RtcSession::_onTrack(const rtc::TrackEvent& event) {
    log(QStringLiteral("Получена дорожка: ") + event.track->kind() + QStringLiteral(", потоков: ") +
        QString::number(event.streams.size()));
    // Only the first stream is handed on, and only when a callback was given.
    if (!event.streams.isEmpty() && callbacks_.remoteStream) {
        callbacks_.remoteStream(event.streams.first());
    }
}

// ---- data channel messages ------------------------------------------------

void RtcSession::_registerMessages() {
    // "hb" proves the partner is alive, which the dispatcher records; the
    // first one from a controller starts the host's silence check.
    data_.on(QStringLiteral("hb"), [this](const QJsonObject&) { liveness_.heartbeatHeard(); });
    // A missing or non-text "v" stores none, clearing the shown line.
    data_.on(QStringLiteral("sres"), [this](const QJsonObject& m) { hostStats.set(readText(m, QStringLiteral("v"))); });
    if (isHost_) {
        data_.on(QStringLiteral("q"), [this](const QJsonObject& m) {
            const QJsonValue level = m.value(QStringLiteral("level"));
            // A missing or null level means "auto"; any other non-string is ignored. Example:
            // {"level": 5} does nothing, while {} applies "auto".
            if (!level.isUndefined() && !level.isNull() && !level.isString()) {
                return;
            }
            hostVideo_.applyQuality(level.isString() ? level.toString() : QStringLiteral("auto"));
        });
        data_.on(QStringLiteral("sreq"),
                 [this](const QJsonObject& m) { stats_.setHostStats(readBool(m, QStringLiteral("on"))); });
        // Own-video messages are registered only on the side that handles them: host here,
        // controller below.
        nativeHost_.registerMessages(data_);
    } else {
        nativeController_.registerMessages(data_);
    }
}

void RtcSession::setQuality(const QString& level) {
    // Controller side: asks the host to apply the level; the host's "q" handler does the work.
    data_.send({{QStringLiteral("t"), QStringLiteral("q")}, {QStringLiteral("level"), level}});
}

void RtcSession::requestHostStats(bool on) {
    // Asks the host to start or stop sending its "sres" statistics line.
    data_.send({{QStringLiteral("t"), QStringLiteral("sreq")}, {QStringLiteral("on"), on}});
}

void RtcSession::sendInput(const QString& record) { input_.send(record); }

QCoro::Task<std::optional<QString>> RtcSession::videoStatsLine() { return stats_.videoStatsLine(); }

QCoro::Task<void> RtcSession::handleSignal(QJsonObject data) { return negotiation_.handleSignal(std::move(data)); }

QCoro::Task<rtc::Status> RtcSession::sendFile(QString path, QString dest) {
    return transfer_.sendFile(std::move(path), std::move(dest));
}

QCoro::Task<QJsonObject> RtcSession::listRemote(std::optional<QString> path) { return remoteFiles_.listRemote(std::move(path)); }

QCoro::Task<bool> RtcSession::getRemote(QString path, QString dest) {
    return remoteFiles_.getRemote(std::move(path), std::move(dest));
}

QCoro::Task<bool> RtcSession::deleteRemote(QString path) { return remoteFiles_.deleteRemote(std::move(path)); }

QCoro::Task<bool> RtcSession::renameRemote(QString from, QString to) {
    return remoteFiles_.renameRemote(std::move(from), std::move(to));
}

// ---- connection state and close ---------------------------------------------

void RtcSession::_onConnectionState(rtc::PeerConnectionState state) {
    log(QStringLiteral("PC: ") + rtc::toString(state));
    switch (state) {
    case rtc::PeerConnectionState::Connected:
        // The silence count restarts on connect, so setup time is not counted against the partner.
        liveness_.restartSilence();
        log(QStringLiteral("Связь установлена. ") + negotiation_.candidateSummaries());
        stats_.logConnectionPath();
        break;
    // Failed logs the gathered candidates before closing. Closed and Disconnected close without
    // extra text. Other states are only logged.
    case rtc::PeerConnectionState::Failed:
        log(QStringLiteral("СВЯЗЬ НЕ УСТАНОВЛЕНА (ICE failed). ") + negotiation_.candidateSummaries());
        close();
        break;
    case rtc::PeerConnectionState::Closed:
    case rtc::PeerConnectionState::Disconnected:
        close();
        break;
    default:
        break;
    }
}

void RtcSession::_onStalled(const QString& reason) {
    // The stalled callback runs before close(), so it sees the reason before the closed callback
    // fires.
    if (callbacks_.stalled) {
        callbacks_.stalled(reason);
    }
    close();
}

QCoro::Task<void> RtcSession::close() {
    // close() runs once; start() also reads closed_ to skip work after it.
    if (closed_) {
        co_return;
    }
    // Set before the first await, so overlapping calls and pending start steps see the session as
    // closed.
    closed_ = true;
    stats_.stop();
    liveness_.stop();
    clipboard_.stop();
    negotiation_.stop();
    transfer_.stop();
    // Bye is sent before any await, so the partner hears it even if the session is destroyed
    // during the stops.
    signaling_.sendBye(partnerId_);
    QPointer<RtcSession> self(this);
    // The own-video host stops before the controller, each awaited. If the session is destroyed
    // meanwhile, the remaining steps are skipped; the destructor stops the capture and closes the
    // connection itself.
    auto stoppingHost = nativeHost_.stop();
    co_await stoppingHost;
    if (!self) {
        co_return;
    }
    auto stoppingController = nativeController_.stop();
    co_await stoppingController;
    if (!self) {
        co_return;
    }
    // The shared capture and the connection end only after both own-video parts have stopped.
    video_.stop();
    if (pc_) {
        pc_->close();
    }
    // The closed callback comes last, after everything is stopped.
    if (callbacks_.closed) {
        callbacks_.closed();
    }
}

}  // namespace corvane
