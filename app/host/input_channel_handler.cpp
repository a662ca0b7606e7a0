#include "app/host/input_channel_handler.h"

#include "app/host/input_injector.h"

namespace corvane {

InputChannelHandler::InputChannelHandler(InputInjector& injector, Environment environment)
    : injector_(injector), env_(std::move(environment)) {}

void InputChannelHandler::onInputMessage(const QString& text) {
    // A view-only host discards input unread and without a trace.
    if (env_.viewOnly()) {
        return;
    }
    const qint64 arrived = env_.nowMs();
    // A pause is logged only between two input messages more than kPauseLogMs apart; arrivals at
    // 1000 and 1250 ms log 250. The first message has no predecessor.
    if (lastInputMs_ && arrived - *lastInputMs_ > kPauseLogMs) {
        env_.log(QStringLiteral("Ввод: пауза %1 мс между событиями").arg(arrived - *lastInputMs_));
    }
    lastInputMs_ = arrived;
    injector_.handle(text);
    // Only the injector's handling is timed; over kSlowLogMs, for example 60 ms, the record's text
    // is logged as well.
    const qint64 took = env_.nowMs() - arrived;
    if (took > kSlowLogMs) {
        env_.log(QStringLiteral("Ввод: исполнение заняло %1 мс (%2)").arg(took).arg(text));
    }
}

void InputChannelHandler::onMoveMessage(const QString& text) {
    if (!env_.viewOnly()) {
        injector_.handle(text);
    }
}

}  // namespace corvane
