#include "app/session/rtc_session.h"

#include "app/core/app_settings.h"
#include "app/corvane_video/corvane_video.h"
#include "app/host/screen_capture.h"
#include "app/session/ice_config.h"
#include "app/session/message_fields.h"
#include "app/session/quality_level.h"
#include "app/session/sdp_tuning.h"
#include "app/session/session_links.h"
#include "app/session/session_signaling.h"
#include "webrtc/data_channel.h"
#include "webrtc/media_stream.h"
#include "webrtc/peer_connection.h"
#include "webrtc/rtp_sender.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <limits>

// Every awaited task and its arguments live in named variables: g++ 12
// destroys the temporaries of a co_await expression twice when the awaited
// coroutine finishes during the resume.

namespace corvane {
namespace {

using namespace std::chrono_literals;

rtc::DataChannelInit channelInit(std::optional<int> maxRetransmits) {
    rtc::DataChannelInit init;
    init.ordered = true;
    init.maxRetransmits = maxRetransmits;
    init.protocol = QStringLiteral("sctp");
    return init;
}

QString candidateLine(const CandInfo& info) {
    return _candKindRu(info.type) + QStringLiteral(" (") + info.protocol + QLatin1Char(' ') + info.address +
           QLatin1Char(')');
}

qint64 wholeMs(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

RtcSession::RtcSession(bool isHost, QString partnerId, SessionSignaling& signaling, bool peerNativeVideo,
                       bool peerWantsCursor, RtcSessionCallbacks callbacks, const RtcSessionEnvironment& environment)
    : isHost_(isHost),
      partnerId_(std::move(partnerId)),
      signaling_(signaling),
      peerNativeVideo_(peerNativeVideo),
      peerWantsCursor_(peerWantsCursor),
      callbacks_(std::move(callbacks)),
      timers_(environment.timers ? *environment.timers : SessionTimers::real()),
      ice_(environment.ice ? *environment.ice : IceConfig::instance()),
      capture_(environment.capture ? *environment.capture : ScreenCapture::instance()),
      senderCapabilities_(environment.senderCapabilities
                              ? environment.senderCapabilities
                              : std::function<rtc::RtpCapabilities(const QString&)>(&rtc::getSenderCapabilities)),
      gatherLoopback_(environment.gatherLoopback),
      data_([this] { _recordActivity(true); }),
      input_(environment.makeInput ? environment.makeInput() : InjectorInput::forThisDesktop()),
      lastActivity_(timers_.now()) {
    _registerMessages();
}

RtcSession::~RtcSession() {
    // Timers first: none may fire into a half-destroyed session.
    heartbeat_.reset();
    liveness_.reset();
    hostStatsTimer_.reset();
    data_.attach(nullptr);
    if (captureHeld_) {
        // Dropped without close(): the shared capture must not keep a user forever.
        auto releasing = capture_.release(_sessionLog());
        static_cast<void>(releasing);
    }
    if (pc_) {
        pc_->close();
    }
}

void RtcSession::log(const QString& text) const {
    if (callbacks_.log) {
        callbacks_.log(text);
    }
}

std::function<void(const QString&)> RtcSession::_sessionLog() const {
    // Outlives the session: the shared capture may log after it is gone.
    return [log = callbacks_.log](const QString& text) {
        if (log) {
            log(text);
        }
    };
}

void RtcSession::setInput(std::unique_ptr<SessionInput> input) {
    if (input) {
        input_ = std::move(input);
    }
}

double RtcSession::_seconds() const {
    return std::chrono::duration<double>(timers_.now().time_since_epoch()).count();
}

void RtcSession::_recordActivity(bool fromPartnerMessage) {
    lastActivity_ = timers_.now();
    if (fromPartnerMessage) {
        gotAnything_ = true;
    }
}

rtc::Configuration RtcSession::_configuration(const QJsonObject& ice) const {
    rtc::Configuration configuration;
    configuration.iceServers = iceServersFromJson(ice);
    configuration.gatherLoopback = gatherLoopback_;
    return configuration;
}

// ---- start -------------------------------------------------------------

QCoro::Task<rtc::Status> RtcSession::start() {
    QPointer<RtcSession> self(this);
    const IceConfig::Log iceLog = [self](const QString& text) {
        if (self) {
            self->log(text);
        }
    };
    auto fetch = ice_.get(iceLog);
    const QJsonObject ice = co_await fetch;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    if (closed_) {
        co_return rtc::Status{};
    }
    pc_ = std::make_unique<rtc::PeerConnection>(_configuration(ice));
    if (const QString error = pc_->initError(); !error.isEmpty()) {
        co_return rtc::Status::failure(error);
    }
    _attachPeerHandlers();
    lastActivity_ = timers_.now();

    if (isHost_) {
        heartbeat_ = timers_.every(kHeartbeatInterval, [this] { data_._dataSend({{QStringLiteral("t"), "hb"}}); });
        auto startup = _hostStartup();
        const rtc::Status hosted = co_await startup;
        if (!self) {
            co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
        }
        if (!hosted.ok()) {
            co_return hosted;
        }
    } else {
        liveness_ = timers_.every(kLivenessInterval, [this] { _liveness(); });
        _controllerStartup();
    }

    started_ = true;
    while (!queued_.isEmpty() && !closed_) {
        const QJsonObject next = queued_.takeFirst();
        auto replay = handleSignal(next);
        co_await replay;
        if (!self) {
            co_return rtc::Status{};
        }
    }
    co_return rtc::Status{};
}

void RtcSession::_attachPeerHandlers() {
    connect(pc_.get(), &rtc::PeerConnection::iceCandidate, this, &RtcSession::_onLocalCandidate);
    connect(pc_.get(), &rtc::PeerConnection::iceConnectionStateChanged, this,
            [this](rtc::IceConnectionState state) { log(QStringLiteral("ICE: ") + rtc::toString(state)); });
    connect(pc_.get(), &rtc::PeerConnection::connectionStateChanged, this, &RtcSession::_onConnectionState);
}

QCoro::Task<rtc::Status> RtcSession::_hostStartup() {
    QPointer<RtcSession> self(this);

    // The own video path (videoEngine "native") starts here when it exists;
    // until then every host session sends its screen as a WebRTC track.
    auto video = _startStandardVideo();
    const rtc::Status videoStarted = co_await video;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    if (!videoStarted.ok() || closed_) {
        co_return videoStarted;
    }

    const bool inputViaService = co_await CorvaneVideo::inputViaService();
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    input_->setViaService(inputViaService);
    log(QStringLiteral("Служба ввода: ") + (input_->viaService() ? QStringLiteral("true") : QStringLiteral("false")));

    QString error;
    inputChannel_ = pc_->createDataChannel(QStringLiteral("input"), channelInit(std::nullopt), &error);
    if (inputChannel_ == nullptr) {
        co_return rtc::Status::failure(error);
    }
    connect(inputChannel_, &rtc::DataChannel::textMessage, this, &RtcSession::_onInputMessage);
    log(QStringLiteral("Канал ввода создан (инъекция: ") +
        (input_->viaService() ? QStringLiteral("служба SYSTEM (SendInput)") : QStringLiteral("локальный SendInput")) +
        QLatin1Char(')'));

    moveChannel_ = pc_->createDataChannel(QStringLiteral("move"), channelInit(0), &error);
    if (moveChannel_ == nullptr) {
        co_return rtc::Status::failure(error);
    }
    connect(moveChannel_, &rtc::DataChannel::textMessage, this, &RtcSession::_onMoveMessage);
    log(QStringLiteral("Канал движения создан"));

    rtc::DataChannel* data = pc_->createDataChannel(QStringLiteral("data"), channelInit(std::nullopt), &error);
    if (data == nullptr) {
        co_return rtc::Status::failure(error);
    }
    _setUpData(data);
    _preferCodec(AppSettings::instance().videoCodec.get());

    auto creating = pc_->createOffer();
    const auto offer = co_await creating;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    if (!offer.ok()) {
        co_return rtc::Status::failure(offer.error);
    }
    const rtc::SessionDescription tuned{offer.value.type, _tuneSdp(offer.value.sdp)};
    auto setting = pc_->setLocalDescription(tuned);
    const rtc::Status local = co_await setting;
    if (!self) {
        co_return rtc::Status::failure(QStringLiteral("сессия удалена"));
    }
    if (!local.ok()) {
        co_return local;
    }
    signaling_.sendSignal(partnerId_, {{QStringLiteral("kind"), QStringLiteral("sdp")},
                                       {QStringLiteral("type"), tuned.type},
                                       {QStringLiteral("sdp"), tuned.sdp}});
    log(QStringLiteral("Offer отправлен (стартовый битрейт поднят)"));
    _applyDegradation();
    co_return rtc::Status{};
}

QCoro::Task<rtc::Status> RtcSession::_startStandardVideo() {
    QPointer<RtcSession> self(this);
    ScreenCapture& capture = capture_;
    const auto sessionLog = _sessionLog();
    auto acquiring = capture.acquire(sessionLog);
    const ScreenCapture::StreamResult stream = co_await acquiring;
    if (!stream.ok()) {
        co_return rtc::Status::failure(stream.error);
    }
    if (!self || closed_) {
        // Closed while the capture started: nobody will release it later.
        auto releasing = capture.release(sessionLog);
        co_await releasing;
        co_return rtc::Status{};
    }
    captureHeld_ = true;
    for (rtc::MediaStreamTrack* track : stream.value->getTracks()) {
        const auto added = pc_->addTrack(track, {stream.value->id()});
        if (!added.ok()) {
            co_return rtc::Status::failure(added.error);
        }
    }
    co_return rtc::Status{};
}

QList<rtc::RtpSender*> RtcSession::_videoSenders() const {
    QList<rtc::RtpSender*> senders;
    if (!pc_) {
        return senders;
    }
    for (rtc::RtpSender* sender : pc_->getSenders()) {
        if (sender->track() != nullptr && sender->track()->kind() == QLatin1String("video")) {
            senders << sender;
        }
    }
    return senders;
}

void RtcSession::_preferCodec(const QString& codec) {
    if (codec == QLatin1String("auto")) {
        return;
    }
    const QList<rtc::RtpCodecCapability> codecs = senderCapabilities_(QStringLiteral("video")).codecs;
    if (codecs.isEmpty()) {
        return;
    }
    const QString wanted = (QStringLiteral("video/") + codec).toLower();
    QList<rtc::RtpCodecCapability> preferred;
    QList<rtc::RtpCodecCapability> others;
    for (const rtc::RtpCodecCapability& c : codecs) {
        (c.mimeType.toLower() == wanted ? preferred : others) << c;
    }
    if (preferred.isEmpty()) {
        log(QStringLiteral("Кодек ") + codec + QStringLiteral(" недоступен, оставляю выбор за WebRTC"));
        return;
    }
    for (rtc::RtpTransceiver* transceiver : pc_->getTransceivers()) {
        const rtc::RtpSender* sender = transceiver->sender();
        if (sender == nullptr || sender->track() == nullptr || sender->track()->kind() != QLatin1String("video")) {
            continue;
        }
        if (const rtc::Status set = transceiver->setCodecPreferences(preferred + others); !set.ok()) {
            log(QStringLiteral("Кодек ") + codec + QStringLiteral(" не выставлен: ") + set.error);
            return;
        }
        log(QStringLiteral("Предпочитаемый кодек: ") + codec);
    }
}

void RtcSession::_applyDegradation() {
    for (rtc::RtpSender* sender : _videoSenders()) {
        rtc::RtpParameters parameters = sender->getParameters();
        parameters.degradationPreference = rtc::DegradationPreference::MaintainResolution;
        static_cast<void>(sender->setParameters(parameters));
    }
}

void RtcSession::_applyQuality(const QString& level) {
    if (!pc_) {
        return;
    }
    // The own video path, when it exists, turns the level into a bitrate instead.
    const QualityPreset preset = qualityPreset(level);
    for (rtc::RtpSender* sender : _videoSenders()) {
        rtc::RtpParameters parameters = sender->getParameters();
        if (parameters.encodings.isEmpty()) {
            parameters.encodings << rtc::RtpEncodingParameters{};
        }
        rtc::RtpEncodingParameters& first = parameters.encodings.first();
        first.maxBitrate = preset.maxBitrate;
        first.minBitrate = preset.minBitrate;
        first.maxFramerate = preset.maxFramerate;
        first.scaleResolutionDownBy = preset.scaleResolutionDownBy;
        parameters.degradationPreference = preset.degradation;
        if (const rtc::Status set = sender->setParameters(parameters); !set.ok()) {
            log(QStringLiteral("Качество не применено: ") + set.error);
            return;
        }
    }
    level_ = level;
    log(QStringLiteral("Качество: ") + level);
}

QString RtcSession::_encodingLine() const {
    const QList<rtc::RtpSender*> senders = _videoSenders();
    if (senders.isEmpty()) {
        return QString();
    }
    const rtc::RtpParameters parameters = senders.first()->getParameters();
    if (parameters.encodings.isEmpty()) {
        return encodingLineText(std::nullopt, level_);
    }
    const rtc::RtpEncodingParameters& first = parameters.encodings.first();
    const auto real = [](const std::optional<qint64>& v) {
        return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
    };
    return encodingLineText(EncodingLimits{real(first.minBitrate), real(first.maxBitrate), first.maxFramerate},
                            level_);
}

void RtcSession::_controllerStartup() {
    log(QStringLiteral("Жду экран от ") + partnerId_ + QStringLiteral("…"));
    connect(pc_.get(), &rtc::PeerConnection::track, this, &RtcSession::_onTrack);
    connect(pc_.get(), &rtc::PeerConnection::dataChannel, this, [this](rtc::DataChannel* channel) {
        const QString label = channel->label();
        if (label == QLatin1String("input")) {
            inputChannel_ = channel;
            log(QStringLiteral("Канал ввода открыт"));
        } else if (label == QLatin1String("move")) {
            moveChannel_ = channel;
            log(QStringLiteral("Канал движения открыт"));
        } else if (label == QLatin1String("data")) {
            _setUpData(channel);
            log(QStringLiteral("Канал данных открыт"));
        }
    });
}

void RtcSession::_onTrack(const rtc::TrackEvent& event) {
    log(QStringLiteral("Получена дорожка: ") + event.track->kind() + QStringLiteral(", потоков: ") +
        QString::number(event.streams.size()));
    if (!event.streams.isEmpty() && callbacks_.remoteStream) {
        callbacks_.remoteStream(event.streams.first());
    }
}

void RtcSession::_setUpData(rtc::DataChannel* channel) { data_.attach(channel); }

// ---- data channel messages ------------------------------------------------

void RtcSession::_registerMessages() {
    // "hb" only proves the partner is alive, which the dispatcher records.
    data_.on(QStringLiteral("hb"), [](const QJsonObject&) {});
    data_.on(QStringLiteral("sres"), [this](const QJsonObject& m) { hostStats.set(readText(m, QStringLiteral("v"))); });
    if (isHost_) {
        data_.on(QStringLiteral("q"), [this](const QJsonObject& m) {
            const QJsonValue level = m.value(QStringLiteral("level"));
            if (level.isUndefined() || level.isNull()) {
                _applyQuality(QStringLiteral("auto"));
            } else if (level.isString()) {
                _applyQuality(level.toString());
            }
        });
        data_.on(QStringLiteral("sreq"), [this](const QJsonObject& m) { _setHostStats(readBool(m, QStringLiteral("on"))); });
    }
}

void RtcSession::setQuality(const QString& level) {
    data_._dataSend({{QStringLiteral("t"), QStringLiteral("q")}, {QStringLiteral("level"), level}});
}

void RtcSession::requestHostStats(bool on) {
    data_._dataSend({{QStringLiteral("t"), QStringLiteral("sreq")}, {QStringLiteral("on"), on}});
}

void RtcSession::_setHostStats(bool on) {
    hostStatsTimer_.reset();
    if (on) {
        hostStatsTimer_ = timers_.every(1s, [this] { _sendHostStats(); });
    }
}

QCoro::Task<void> RtcSession::_sendHostStats() {
    QPointer<RtcSession> self(this);
    auto building = _outboundStatsLine();
    const std::optional<QString> line = co_await building;
    if (self && line && !closed_) {
        data_._dataSend({{QStringLiteral("t"), QStringLiteral("sres")}, {QStringLiteral("v"), *line}});
    }
}

// ---- input ----------------------------------------------------------------

void RtcSession::_onInputMessage(const QString& text) {
    if (AppSettings::instance().viewOnly.get()) {
        return;
    }
    const SteadyTime now = timers_.now();
    if (lastInputMessage_ && now - *lastInputMessage_ > 200ms) {
        log(QStringLiteral("Ввод: пауза ") + QString::number(wholeMs(now - *lastInputMessage_)) +
            QStringLiteral(" мс между событиями"));
    }
    lastInputMessage_ = now;
    input_->handle(text);
    if (const auto took = timers_.now() - now; took > 50ms) {
        log(QStringLiteral("Ввод: исполнение заняло ") + QString::number(wholeMs(took)) + QStringLiteral(" мс (") +
            text + QLatin1Char(')'));
    }
}

void RtcSession::_onMoveMessage(const QString& text) {
    if (!AppSettings::instance().viewOnly.get()) {
        input_->handle(text);
    }
}

void RtcSession::sendInput(const QJsonObject& event) {
    const auto isOpen = [](const QPointer<rtc::DataChannel>& c) {
        return c != nullptr && c->readyState() == rtc::DataChannelState::Open;
    };
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    if (event.value(QStringLiteral("t")).toString() != QLatin1String("m")) {
        if (isOpen(inputChannel_)) {
            static_cast<void>(inputChannel_->send(text));
        }
        return;
    }
    const SteadyTime now = timers_.now();
    const qint64 sinceMove = lastMoveSent_ ? wholeMs(now - *lastMoveSent_) : std::numeric_limits<qint64>::max();
    if (isOpen(moveChannel_)) {
        if (sinceMove >= 8) {
            static_cast<void>(moveChannel_->send(text));
            lastMoveSent_ = now;
        }
        return;
    }
    if (isOpen(inputChannel_) && sinceMove >= 10 && inputChannel_->bufferedAmount() <= 4096) {
        static_cast<void>(inputChannel_->send(text));
        lastMoveSent_ = now;
    }
}

// ---- negotiation ------------------------------------------------------------

QCoro::Task<void> RtcSession::handleSignal(QJsonObject data) {
    if (!started_ || !pc_) {
        queued_ << data;
        co_return;
    }
    if (closed_) {
        co_return;
    }
    const QString kind = data.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("sdp")) {
        auto handling = _handleSdp(data);
        co_await handling;
    } else if (kind == QLatin1String("candidate")) {
        auto handling = _handleCandidate(data);
        co_await handling;
    }
}

QCoro::Task<void> RtcSession::_handleSdp(QJsonObject data) {
    QPointer<RtcSession> self(this);
    const QString type = data.value(QStringLiteral("type")).toString();
    QString sdp = data.value(QStringLiteral("sdp")).toString();
    log(QStringLiteral("Получен SDP: ") + type);
    if (isHost_ && type == QLatin1String("answer")) {
        sdp = _tuneSdp(sdp);
        log(QStringLiteral("Битрейт в answer поднят (start/min/max)"));
    }
    const rtc::SessionDescription description{type, sdp};
    auto applying = pc_->setRemoteDescription(description);
    const rtc::Status remote = co_await applying;
    if (!self || closed_ || !remote.ok()) {
        co_return;
    }
    // Candidates that arrive while the held ones are added join the queue,
    // so the partner's order is kept.
    while (!pendingCandidates_.isEmpty()) {
        const rtc::IceCandidate held = pendingCandidates_.takeFirst();
        auto adding = pc_->addIceCandidate(held);
        co_await adding;
        if (!self || closed_) {
            co_return;
        }
    }
    remoteApplied_ = true;
    if (type != QLatin1String("offer")) {
        co_return;
    }
    auto answering = pc_->createAnswer();
    const auto answer = co_await answering;
    if (!self || closed_ || !answer.ok()) {
        co_return;
    }
    auto setting = pc_->setLocalDescription(answer.value);
    const rtc::Status local = co_await setting;
    if (!self || closed_ || !local.ok()) {
        co_return;
    }
    signaling_.sendSignal(partnerId_, {{QStringLiteral("kind"), QStringLiteral("sdp")},
                                       {QStringLiteral("type"), answer.value.type},
                                       {QStringLiteral("sdp"), answer.value.sdp}});
    log(QStringLiteral("Answer отправлен"));
}

QCoro::Task<void> RtcSession::_handleCandidate(QJsonObject data) {
    rtc::IceCandidate candidate;
    candidate.candidate = data.value(QStringLiteral("candidate")).toString();
    candidate.sdpMid = data.value(QStringLiteral("sdpMid")).toString();
    if (const QJsonValue index = data.value(QStringLiteral("sdpMLineIndex")); index.isDouble()) {
        candidate.sdpMLineIndex = index.toInt();
    }
    const CandInfo info = _candInfo(candidate.candidate);
    ++partnerCandidates_[info.type];
    log(QStringLiteral("ICE-кандидат партнёра: ") + candidateLine(info));
    if (remoteApplied_) {
        auto adding = pc_->addIceCandidate(candidate);
        co_await adding;
    } else {
        pendingCandidates_ << candidate;
    }
}

void RtcSession::_onLocalCandidate(const rtc::IceCandidate& candidate) {
    if (candidate.candidate.isEmpty() || closed_) {
        return;
    }
    const CandInfo info = _candInfo(candidate.candidate);
    ++myCandidates_[info.type];
    log(QStringLiteral("Мой ICE-кандидат: ") + candidateLine(info));
    signaling_.sendSignal(
        partnerId_,
        {{QStringLiteral("kind"), QStringLiteral("candidate")},
         {QStringLiteral("candidate"), candidate.candidate},
         {QStringLiteral("sdpMid"), candidate.sdpMid.isEmpty() ? QJsonValue() : QJsonValue(candidate.sdpMid)},
         {QStringLiteral("sdpMLineIndex"),
          candidate.sdpMLineIndex ? QJsonValue(*candidate.sdpMLineIndex) : QJsonValue()}});
}

void RtcSession::_onConnectionState(rtc::PeerConnectionState state) {
    log(QStringLiteral("PC: ") + rtc::toString(state));
    switch (state) {
    case rtc::PeerConnectionState::Connected:
        lastActivity_ = timers_.now();
        log(QStringLiteral("Связь установлена. Мои кандидаты: ") + _candSummary(myCandidates_) +
            QStringLiteral("; партнёра: ") + _candSummary(partnerCandidates_));
        _logConnectedPath();
        break;
    case rtc::PeerConnectionState::Failed:
        log(QStringLiteral("СВЯЗЬ НЕ УСТАНОВЛЕНА (ICE failed). Мои кандидаты: ") + _candSummary(myCandidates_) +
            QStringLiteral("; партнёра: ") + _candSummary(partnerCandidates_));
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

QCoro::Task<void> RtcSession::_logConnectedPath() {
    QPointer<RtcSession> self(this);
    auto finding = _connectionPath();
    QString path = co_await finding;
    if (self && !path.isEmpty()) {
        path.replace(path.indexOf(QLatin1Char('\n')), 1, QLatin1Char(' '));
        log(QStringLiteral("Путь") + path);
    }
}

// ---- liveness and statistics --------------------------------------------

void RtcSession::_liveness() {
    if (closed_) {
        return;
    }
    const auto silence = std::chrono::duration_cast<std::chrono::seconds>(timers_.now() - lastActivity_);
    const auto limit = gotAnything_ ? kSilenceLimit : kFirstContactLimit;
    if (silence < limit) {
        return;
    }
    liveness_.reset();
    if (gotAnything_) {
        log(QStringLiteral("Партнёр не отвечает: пульс пропал — закрываю сессию"));
    } else {
        log(QStringLiteral("Связь не установилась за ") + QString::number(limit.count()) +
            QStringLiteral(" с — закрываю сессию"));
    }
    if (callbacks_.stalled) {
        callbacks_.stalled(gotAnything_ ? QStringLiteral("партнёр не отвечает") : QStringLiteral("связь не установилась"));
    }
    close();
}

QCoro::Task<std::optional<rtc::StatsReport>> RtcSession::_statsReport() {
    QPointer<RtcSession> self(this);
    if (!pc_) {
        co_return std::nullopt;
    }
    auto reading = pc_->getStats();
    auto report = co_await reading;
    if (!self || !report.ok()) {
        co_return std::nullopt;
    }
    co_return std::move(report.value);
}

QCoro::Task<QString> RtcSession::_connectionPath() {
    auto reading = _statsReport();
    const auto report = co_await reading;
    co_return report ? connectionPathText(*report) : QString();
}

QCoro::Task<std::optional<QString>> RtcSession::videoStatsLine() {
    auto reading = _statsReport();
    const auto report = co_await reading;
    if (!report) {
        co_return std::nullopt;
    }
    co_return inboundVideoLine(*report, inboundRate_, _seconds());
}

QCoro::Task<std::optional<QString>> RtcSession::_outboundStatsLine() {
    auto reading = _statsReport();
    const auto report = co_await reading;
    if (!report) {
        co_return std::nullopt;
    }
    co_return outboundVideoLine(*report, outboundRate_, _seconds(), _encodingLine());
}

// ---- close ----------------------------------------------------------------

QCoro::Task<void> RtcSession::close() {
    if (closed_) {
        co_return;
    }
    closed_ = true;
    hostStatsTimer_.reset();
    heartbeat_.reset();
    liveness_.reset();
    signaling_.sendBye(partnerId_);
    if (captureHeld_) {
        captureHeld_ = false;
        auto releasing = capture_.release(_sessionLog());
        co_await releasing;
    }
    if (pc_) {
        pc_->close();
    }
    if (callbacks_.closed) {
        callbacks_.closed();
    }
}

}  // namespace corvane
