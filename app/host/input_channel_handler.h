// The host session's handlers of the "input" and "move" channels: every
// message goes to the InputInjector unless the host is view-only, and on
// "input" long pauses between messages and slow handling are logged. Owned
// by the host's RtcSession; UI thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class InputInjector;

class InputChannelHandler {
public:
    struct Environment {
        // True while the host only shows its screen (the `viewOnly` setting).
        std::function<bool()> viewOnly;
        // The session log.
        std::function<void(const QString&)> log;
        // A monotonic clock in milliseconds.
        std::function<qint64()> nowMs;
    };

    InputChannelHandler(InputInjector& injector, Environment environment);

    void onInputMessage(const QString& text);
    void onMoveMessage(const QString& text);

    static constexpr qint64 kPauseLogMs = 200;
    static constexpr qint64 kSlowLogMs = 50;

private:
    InputInjector& injector_;
    Environment env_;
    std::optional<qint64> lastInputMs_;
};

}  // namespace corvane
