/*
 * Passes the keep-awake switch to the platform and logs the outcome, and starts or stops one
 * process-wide DesktopPulse.
 */
#include "app/host/keep_desktop.h"

#include "app/core/app_log.h"
#include "platform/keep_awake/desktop_pulse.h"
#include "platform/keep_awake/keep_awake.h"

#include <QString>

namespace corvane {
namespace {

DesktopPulse& pulse() {
    // A function-local static, created on first use and shared by start and stop.
    static DesktopPulse slot;
    return slot;
}

}  // namespace

void setKeepAwake(bool on) {
    AppLog::instance().write(QString::fromStdString(keepAwakeLogLine(on, applyKeepAwake(on))));
}

void startDesktopPulse() { pulse().start(); }

void stopDesktopPulse() { pulse().stop(); }

}  // namespace corvane
