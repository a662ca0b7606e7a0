/*
 * Delivers controller input on the host, either by forwarding each record's text to the host
 * service or by decoding it and injecting it through the native sink. The constructor fills any
 * empty environment member with a default: the plug-in route, the application log or the wall
 * clock. HeldInputs tracks what is down, caps the number of held keys, and lets the destructor
 * release what is still held. Failed service deliveries are logged at most once per
 * kWarningIntervalMs.
 */
#include "app/host/input_injector.h"

#include <QDateTime>
#include <utility>

#include "app/core/app_log.h"
#include "app/corvane_video/corvane_video.h"
#include "app/corvane_video/video_plugin_error.h"

namespace corvane {

namespace {

// The service route: the video plug-in's "input.send"; an answer that does
// not make sense counts as not delivered.
QCoro::Task<> sendThroughPlugin(QString text, std::function<void(bool)> done) {
    // A VideoPluginError leaves accepted false, so done() still runs and reports the record as not
    // delivered.
    bool accepted = false;
    try {
        accepted = co_await CorvaneVideo::sendInput(text);
    } catch (const VideoPluginError&) {
    }
    done(accepted);
}

}  // namespace

InputInjector::InputInjector(std::unique_ptr<NativeInputSink> sink, Environment environment)
    : sink_(std::move(sink)), env_(std::move(environment)),
      decoder_([this](const std::string& line) { env_.log(QString::fromStdString(line)); }) {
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

InputInjector::~InputInjector() {
    // Releases for everything still held go through the sink here, before sink_ itself is
    // destroyed.
    for (const NativeInput& input : held_.releaseAll()) {
        sink_->send(input);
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
    const std::optional<InputEvent> event = decoder_.decode(text.toStdString());
    if (!event) {
        return;
    }
    if (event->kind == InputEvent::Kind::SecureAttention) {
        _sas();
        return;
    }
    // A rejected note is the held-key limit; only the first rejection per injector is logged, and
    // the event is not injected.
    if (!held_.note(*event)) {
        if (!std::exchange(heldKeysNoted_, true)) {
            env_.log(QStringLiteral("Ввод: нажатие отклонено: уже удерживается %1 клавиш").arg(HeldInputs::kMaxHeldKeys));
        }
        return;
    }
    for (const NativeInput& input : nativeInputs(*event)) {
        sink_->send(input);
    }
}

void InputInjector::_forward(const QString& text) {
    // The answer may come after this injector is gone: it only touches the
    // shared warning time and the logging/clock functions it captured.
    env_.sendToService(text, [lastWarning = lastWarningMs_, log = env_.log, now = env_.nowMs](bool accepted) {
        if (accepted) {
            return;
        }
        const qint64 current = now();
        // lastWarning starts at 0, so the first failure logs. With 2000 ms, a failure at 5000
        // logs, one at 6500 does not, and one at 7000 does.
        if (current - *lastWarning >= kWarningIntervalMs) {
            *lastWarning = current;
            log(QStringLiteral("Ввод не доставлен: канал службы недоступен"));
        }
    });
}

void InputInjector::_sas() {
    // secureAttention() is tried on every request; only the first unsupported answer is logged.
    if (!sink_->secureAttention() && !sasUnsupportedLogged_) {
        sasUnsupportedLogged_ = true;
        env_.log(QStringLiteral("Ввод: Ctrl+Alt+Del на этой платформе недоступен, запрос пропущен"));
    }
}

}  // namespace corvane
