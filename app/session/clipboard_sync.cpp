#include "app/session/clipboard_sync.h"

#include "app/session/data_protocol.h"
#include "app/session/message_fields.h"
#include "app/session/system_clipboard.h"

#include <QJsonDocument>

namespace corvane {
namespace {

constexpr std::chrono::milliseconds pollInterval{900};
constexpr std::chrono::milliseconds slowRead{50};

QJsonObject clipMessage(const QString& text) {
    return {{QStringLiteral("t"), QStringLiteral("clip")}, {QStringLiteral("text"), text}};
}

}  // namespace

ClipboardSync::ClipboardSync(DataProtocol& data, SystemClipboard& clipboard, SessionTimers& timers,
                             std::function<bool()> enabled, SessionLog log)
    : data_(data), clipboard_(clipboard), timers_(timers), enabled_(std::move(enabled)), log_(std::move(log)) {
    data_.on(QStringLiteral("clip"), [this](const QJsonObject& message) { _onClip(message); });
}

ClipboardSync::~ClipboardSync() { stop(); }

void ClipboardSync::start() {
    if (!timer_) {
        timer_ = timers_.every(pollInterval, [this] { _poll(); });
    }
}

void ClipboardSync::stop() {
    timer_.reset();
    // A new token: reads under way see that theirs expired.
    generation_ = std::make_shared<int>(0);
    reading_ = false;
}

void ClipboardSync::_poll() {
    // The host's channel exists before it opens: a text read then would be
    // remembered as sent while the send dropped it, and never reach the partner.
    if (reading_ || !enabled_() || !data_.isOpen()) {
        return;
    }
    reading_ = true;
    static_cast<void>(_read());
}

QCoro::Task<void> ClipboardSync::_read() {
    const std::weak_ptr<int> alive = generation_;
    const quint64 receivedBefore = received_;
    const SteadyTime started = timers_.now();
    auto reading = clipboard_.readText();
    const std::optional<QString> text = co_await reading;
    if (alive.expired()) {
        co_return;
    }
    reading_ = false;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.now() - started);
    if (took > slowRead) {
        log_(QStringLiteral("Буфер обмена: чтение заняло ") + QString::number(took.count()) + QStringLiteral(" мс"));
    }
    if (received_ != receivedBefore || !text || text->isEmpty() || text == lastText_) {
        co_return;
    }
    _offer(*text);
}

void ClipboardSync::_offer(const QString& text) {
    // Remembered even when too long: the log line comes once per copied text,
    // not at every poll.
    lastText_ = text;
    const QJsonObject message = clipMessage(text);
    const qsizetype bytes = QJsonDocument(message).toJson(QJsonDocument::Compact).size();
    if (bytes > maxMessageBytes) {
        log_(QStringLiteral("Буфер обмена: текст не отправлен, он больше 64 КБ (") + QString::number(bytes) +
             QStringLiteral(" байт)"));
        return;
    }
    data_.send(message);
}

void ClipboardSync::_onClip(const QJsonObject& message) {
    if (!enabled_()) {
        return;
    }
    const std::optional<QString> text = readText(message, QStringLiteral("text"));
    if (!text || text->isEmpty()) {
        return;
    }
    ++received_;
    lastText_ = *text;
    clipboard_.writeText(*text);
}

}  // namespace corvane
