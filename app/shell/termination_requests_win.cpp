/*
 * Registers a console control handler that runs on a system thread and queues the event's name to
 * the main thread through the receiver object. The mutex guards the receiver and callback, which
 * the handler thread shares with the constructor and the destructor.
 */
#include "app/shell/termination_requests.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <mutex>
#include <windows.h>

namespace corvane {
namespace {

// The handler runs on a thread of the system's; it hands the event to the
// object on the main thread, if there is one then.
std::mutex gMutex;
QPointer<TerminationRequests> gReceiver;
std::function<void(const QString&)> gOnRequest;

QString eventName(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return QStringLiteral("CTRL_C_EVENT");
    case CTRL_BREAK_EVENT: return QStringLiteral("CTRL_BREAK_EVENT");
    case CTRL_CLOSE_EVENT: return QStringLiteral("CTRL_CLOSE_EVENT");
    case CTRL_LOGOFF_EVENT: return QStringLiteral("CTRL_LOGOFF_EVENT");
    case CTRL_SHUTDOWN_EVENT: return QStringLiteral("CTRL_SHUTDOWN_EVENT");
    default: return QStringLiteral("console event %1").arg(event);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    std::lock_guard lock(gMutex);
    if (gReceiver.isNull()) {
        // FALSE passes the event on to the next handler in the chain, by default the one that ends
        // the process.
        return FALSE;
    }
    const QString name = eventName(event);
    QMetaObject::invokeMethod(
        gReceiver.data(),
        [name] {
            if (gOnRequest) {
                gOnRequest(name);
            }
        },
        Qt::QueuedConnection);
    // TRUE tells the system the event was handled; the callback runs later, on the receiver's
    // thread, once its event loop processes the queued call.
    return TRUE;
}

}  // namespace

struct TerminationRequests::Platform {};

TerminationRequests::TerminationRequests(std::function<void(const QString& name)> onRequest)
    : platform_(std::make_unique<Platform>()) {
    {
        std::lock_guard lock(gMutex);
        gReceiver = this;
        gOnRequest = std::move(onRequest);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationRequests::~TerminationRequests() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    std::lock_guard lock(gMutex);
    // Cleared under the lock after unregistering, so a handler already running either queues its
    // call before this point or sees no receiver.
    gReceiver = nullptr;
    gOnRequest = nullptr;
}

}  // namespace corvane
