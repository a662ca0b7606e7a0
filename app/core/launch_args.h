// The command line: "--tray" (start hidden in the tray) and "--connect=<ID>"
// (connect to that partner once registered with the rendezvous server).
#pragma once

#include <QStringList>
#include <optional>

namespace corvane {

// The arguments handed to main, without the program name; stored first thing.
extern QStringList gLaunchArgs;

// Whether the raw process command line contains "--tray" anywhere, even
// inside another argument. False when the command line cannot be read.
bool launchedHidden();

// The ID of the first "--connect=" argument whose rest, trimmed, is not empty.
std::optional<QString> findConnectTarget(const QStringList& args);

// Auto-connect fires at most once per process, at the first registration
// that finds a target.
class AutoConnect {
public:
    // The ID to connect to now, or none (no target, or already fired).
    std::optional<QString> take(const QStringList& args);

private:
    bool fired_ = false;
};

}  // namespace corvane
