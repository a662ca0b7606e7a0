#include "app/host/input_injector.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <limits>
#include <optional>

#include "app/core/app_log.h"
#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/video_plugin_error.h"

namespace corvane {

namespace {

// The service route: the video plug-in's "input.send"; an answer that does
// not make sense counts as not delivered.
QCoro::Task<> sendThroughPlugin(QString text, std::function<void(bool)> done) {
    bool accepted = false;
    try {
        accepted = co_await CorvaneVideo::sendInput(text);
    } catch (const VideoPluginError&) {
    }
    done(accepted);
}

// A JSON number truncated towards zero and kept within 32 bits, so that huge
// values from the wire cannot overflow the conversion.
int32_t truncated(double value) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return int32_t(std::trunc(std::fmin(std::fmax(value, lo), hi)));
}

// An integer-valued JSON number, or nullopt for anything else.
std::optional<int32_t> integerField(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (std::trunc(number) != number) {
        return std::nullopt;
    }
    return truncated(number);
}

// "vk"/"ch": absent or null gives 0 (no key); any other non-integer makes
// the record invalid.
std::optional<int32_t> optionalKeyField(const QJsonObject& record, const char* name) {
    const QJsonValue value = record.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        return 0;
    }
    return integerField(value);
}

bool isPress(const QJsonObject& record) {
    const QJsonValue d = record.value(QLatin1String("d"));
    return d.isBool() && d.toBool();
}

int32_t toAbsolute(double fraction) { return int32_t(std::lround(std::fmin(std::fmax(fraction, 0.0), 1.0) * 65535.0)); }

NativeInput keyboardRecord(uint16_t vk, uint16_t scan, uint32_t flags) {
    NativeInput input;
    input.type = NativeInput::Type::Keyboard;
    input.vk = vk;
    input.scan = scan;
    input.flags = flags;
    return input;
}

}  // namespace

InputInjector::InputInjector(std::unique_ptr<NativeInputSink> sink, Environment environment)
    : sink_(std::move(sink)), env_(std::move(environment)) {
    if (!env_.sendToService) {
        env_.sendToService = [](const QString& text, std::function<void(bool)> done) {
            static_cast<void>(sendThroughPlugin(text, std::move(done)));
        };
    }
    if (!env_.log) {
        env_.log = [](const QString& line) { AppLog::instance().write(line); };
    }
    if (!env_.nowMs) {
        env_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
}

std::unique_ptr<InputInjector> InputInjector::forThisDesktop() {
    return std::make_unique<InputInjector>(createNativeInputSink());
}

void InputInjector::handle(const QString& text) {
    if (viaService) {
        _forward(text);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        return;
    }
    _dispatch(document.object());
}

void InputInjector::_forward(const QString& text) {
    // The answer may come after this injector is gone: it only touches the
    // shared warning time and the logging/clock functions it captured.
    env_.sendToService(text, [lastWarning = lastWarningMs_, log = env_.log, now = env_.nowMs](bool accepted) {
        if (accepted) {
            return;
        }
        const qint64 current = now();
        if (current - *lastWarning >= kWarningIntervalMs) {
            *lastWarning = current;
            log(QStringLiteral("Ввод не доставлен: канал службы недоступен"));
        }
    });
}

void InputInjector::_dispatch(const QJsonObject& record) {
    const QString kind = record.value(QLatin1String("t")).toString();
    const QJsonValue x = record.value(QLatin1String("x"));
    const QJsonValue y = record.value(QLatin1String("y"));
    if (kind == QLatin1String("m")) {
        if (x.isDouble() && y.isDouble()) {
            _mouseMove(x.toDouble(), y.toDouble());
        }
    } else if (kind == QLatin1String("b")) {
        const auto button = integerField(record.value(QLatin1String("b")));
        if (button && x.isDouble() && y.isDouble()) {
            _mouseButton(*button, isPress(record), x.toDouble(), y.toDouble());
        }
    } else if (kind == QLatin1String("w")) {
        const QJsonValue dy = record.value(QLatin1String("dy"));
        if (dy.isDouble()) {
            _wheel(truncated(dy.toDouble()));
        }
    } else if (kind == QLatin1String("k")) {
        const auto vk = optionalKeyField(record, "vk");
        const auto ch = optionalKeyField(record, "ch");
        if (vk && ch) {
            _key(*vk, *ch, isPress(record));
        }
    } else if (kind == QLatin1String("combo")) {
        const QJsonValue keys = record.value(QLatin1String("keys"));
        if (!keys.isArray()) {
            return;
        }
        QList<int> codes;
        for (const QJsonValue& key : keys.toArray()) {
            if (!key.isDouble()) {
                return;
            }
            codes.append(truncated(key.toDouble()));
        }
        _combo(codes);
    } else if (kind == QLatin1String("sas")) {
        _sas();
    }
}

void InputInjector::_mouseMove(double x, double y) {
    NativeInput input;
    input.dx = toAbsolute(x);
    input.dy = toAbsolute(y);
    input.flags = NativeInput::kMove | NativeInput::kAbsolute;
    sink_->send(input);
}

void InputInjector::_mouseButton(int button, bool down, double x, double y) {
    uint32_t flag = 0;
    switch (button) {
    case 0: flag = down ? NativeInput::kLeftDown : NativeInput::kLeftUp; break;
    case 1: flag = down ? NativeInput::kRightDown : NativeInput::kRightUp; break;
    case 2: flag = down ? NativeInput::kMiddleDown : NativeInput::kMiddleUp; break;
    default: return;
    }
    NativeInput input;
    input.dx = toAbsolute(x);
    input.dy = toAbsolute(y);
    input.flags = NativeInput::kMove | NativeInput::kAbsolute | flag;
    sink_->send(input);
}

void InputInjector::_wheel(int32_t delta) {
    NativeInput input;
    input.mouseData = delta;
    input.flags = NativeInput::kWheel;
    sink_->send(input);
}

void InputInjector::_key(int vk, int ch, bool down) {
    // A zero code counts as absent; codes travel in 16-bit fields.
    if (vk != 0) {
        sink_->send(keyboardRecord(uint16_t(vk), 0, down ? 0 : NativeInput::kKeyUp));
    } else if (ch != 0) {
        const uint32_t flags = NativeInput::kUnicode | (down ? 0 : NativeInput::kKeyUp);
        sink_->send(keyboardRecord(0, uint16_t(ch), flags));
    }
}

void InputInjector::_combo(const QList<int>& keys) {
    for (int key : keys) {
        _key(key, 0, true);
    }
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        _key(*it, 0, false);
    }
}

void InputInjector::_sas() {
    if (!sink_->secureAttention() && !sasUnsupportedLogged_) {
        sasUnsupportedLogged_ = true;
        env_.log(QStringLiteral("Ввод: Ctrl+Alt+Del на этой платформе недоступен, запрос пропущен"));
    }
}

}  // namespace corvane
