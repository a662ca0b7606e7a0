/*
 * Carries input records over the "input" and "move" data channels. On the host, openChannels
 * creates both channels and wires their text messages to receiveInput and receiveMove, which hand
 * each record to the SessionInput unless view-only is on. On the controller, the channel pointers
 * are set from outside, and send asks InputThrottle for a route from their current state and the
 * timers' clock. The channels are held as QPointers, so a destroyed channel reads as closed.
 */
#include "app/session/input_relay.h"

#include "app/session/session_channels.h"
#include "webrtc/data_channel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {
namespace {

qint64 wholeMs(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A destroyed channel clears the QPointer, so it counts as not open.
bool isOpen(const QPointer<rtc::DataChannel>& channel) {
    return channel != nullptr && channel->readyState() == rtc::DataChannelState::Open;
}

// The record's type ("t"); empty when it has none.
QString recordType(const QString& record) {
    // Invalid JSON or a non-object gives an empty object, so the type is empty and the record is
    // never taken for a move.
    const QJsonObject fields = QJsonDocument::fromJson(record.toUtf8()).object();
    return fields.value(QStringLiteral("t")).toString();
}

bool isMove(const QString& record) { return recordType(record) == QLatin1String("m"); }

}  // namespace

InputRelay::InputRelay(SessionTimers& timers, std::function<bool()> viewOnly, std::unique_ptr<SessionInput> input,
                       SessionLog log)
    : timers_(timers), viewOnly_(std::move(viewOnly)), input_(std::move(input)), log_(std::move(log)) {}

rtc::Status InputRelay::openChannels(rtc::PeerConnection& pc, bool viaService) {
    // The route is logged as read back from input_ after setting it.
    input_->setViaService(viaService);
    log_(QStringLiteral("Служба ввода: ") + (input_->viaService() ? QStringLiteral("true") : QStringLiteral("false")));

    const auto input = openSessionChannel(pc, QStringLiteral("input"), std::nullopt);
    // A failure here returns before "move" is created, and inputChannel_ stays unchanged.
    if (!input.ok()) {
        return rtc::Status::failure(input.error);
    }
    inputChannel_ = input.value;
    connect(inputChannel_, &rtc::DataChannel::textMessage, this, &InputRelay::receiveInput);
    log_(QStringLiteral("Канал ввода создан (инъекция: ") +
         (input_->viaService() ? QStringLiteral("служба SYSTEM (SendInput)") : QStringLiteral("локальный SendInput")) +
         QLatin1Char(')'));

    const auto move = openSessionChannel(pc, QStringLiteral("move"), 0);
    // A failure here leaves "input" already created and connected to receiveInput.
    if (!move.ok()) {
        return rtc::Status::failure(move.error);
    }
    moveChannel_ = move.value;
    connect(moveChannel_, &rtc::DataChannel::textMessage, this, &InputRelay::receiveMove);
    log_(QStringLiteral("Канал движения создан"));
    return rtc::Status{};
}

void InputRelay::useInputChannel(rtc::DataChannel* channel) { inputChannel_ = channel; }

void InputRelay::useMoveChannel(rtc::DataChannel* channel) { moveChannel_ = channel; }

void InputRelay::send(const QString& record) {
    InputThrottle::Channels channels;
    channels.moveOpen = isOpen(moveChannel_);
    channels.inputOpen = isOpen(inputChannel_);
    // The buffer size is read only from an open channel. A closed one drops moves anyway.
    channels.inputBufferedBytes = channels.inputOpen ? inputChannel_->bufferedAmount() : 0;
    // The throttle returns Move or Input only when that channel was seen open just above. The
    // send's result is discarded.
    switch (throttle_.route(isMove(record), channels, timers_.now())) {
    case InputThrottle::Route::Move:
        static_cast<void>(moveChannel_->send(record));
        break;
    case InputThrottle::Route::Input:
        static_cast<void>(inputChannel_->send(record));
        break;
    case InputThrottle::Route::Drop:
        break;
    }
}

void InputRelay::receiveInput(const QString& text) {
    if (viewOnly_()) {
        return;
    }
    const SteadyTime now = timers_.now();
    // The gap between arrivals is measured. For example, records at 1000 ms and 1250 ms log a 250
    // ms pause. The first record has nothing to compare with.
    if (lastInputRecord_ && now - *lastInputRecord_ > kPauseWorthLogging) {
        log_(QStringLiteral("Ввод: пауза ") + QString::number(wholeMs(now - *lastInputRecord_)) +
             QStringLiteral(" мс между событиями"));
    }
    lastInputRecord_ = now;
    input_->handle(text);
    // Handling time is measured from the same stamp taken before handle, so a slow SessionInput
    // shows here and not as a pause.
    if (const auto took = timers_.now() - now; took > kSlowHandling) {
        // The type only: the record itself may be a keystroke or typed text.
        log_(QStringLiteral("Ввод: исполнение заняло ") + QString::number(wholeMs(took)) + QStringLiteral(" мс (") +
             recordType(text) + QLatin1Char(')'));
    }
}

// Move records are neither timed nor logged.
void InputRelay::receiveMove(const QString& text) {
    if (!viewOnly_()) {
        input_->handle(text);
    }
}

// A null pointer is ignored and the previous SessionInput stays.
void InputRelay::setInput(std::unique_ptr<SessionInput> input) {
    if (input) {
        input_ = std::move(input);
    }
}

}  // namespace corvane
