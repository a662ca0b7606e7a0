/*
 * Reads launch options: launchedHidden searches the raw process command line, findConnectTarget
 * scans the given arguments, and AutoConnect turns a found target into a one-shot request.
 */
#include "app/core/launch_args.h"

#include "platform/command_line/process_command_line.h"

namespace corvane {

QStringList gLaunchArgs;

bool launchedHidden() {
    const auto commandLine = processCommandLine();
    return commandLine && commandLine->find("--tray") != std::string::npos;
}

std::optional<QString> findConnectTarget(const QStringList& args) {
    static const QString kPrefix = QStringLiteral("--connect=");
    for (const QString& arg : args) {
        if (!arg.startsWith(kPrefix)) {
            continue;
        }
        // "--connect= 42 " yields "42"; an argument with an empty rest is skipped in favour of the
        // next one.
        const QString id = arg.mid(kPrefix.size()).trimmed();
        if (!id.isEmpty()) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> AutoConnect::take(const QStringList& args) {
    if (fired_) {
        return std::nullopt;
    }
    auto target = findConnectTarget(args);
    // Only a found target marks it fired.
    if (target) {
        fired_ = true;
    }
    return target;
}

}  // namespace corvane
