#include "app/shell/display_loss.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/core/app_log.h"

// After Qt: Xlib's macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>
#include <glib.h>
#include <xcb/xcb.h>

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// The quit path closes the sessions and gives the signaling connection up to
// 1 s to close; what still runs after this is cut short.
constexpr std::chrono::milliseconds kQuitLimit{2500};
// Whatever hangs (the main thread waiting for a thread parked below), the
// process ends this long after the loss was first met.
constexpr std::chrono::milliseconds kHardLimit{4000};

// The start of Qt's warnings that its X connection broke.
constexpr char kQtConnectionBroke[] = "The X11 connection broke";
// Qt's GLib source that reads its X connection: once the connection is
// broken, every dispatch of it ends the process with exit().
constexpr char kQtXcbSourceName[] = "[Qt] XcbEventSource";

// What the handlers below need; they carry no context of ours.
struct Guard {
    std::function<void()> onLoss;
    pthread_t mainThread = pthread_self();
    xcb_connection_t* qtConnection = nullptr;
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    XIOErrorHandler previousHandler = nullptr;

    ~Guard() {
        notifier.reset();
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

std::atomic<Guard*> gGuard{nullptr};
std::atomic<bool> gLost{false};
// Main thread only.
bool gTakingOver = false;
Clock::time_point gDeadline;
QtMessageHandler gPreviousMessageHandler = nullptr;

bool onMainThread(const Guard& guard) {
    return pthread_equal(pthread_self(), guard.mainThread) != 0;
}

bool qtConnectionBroken(const Guard& guard) {
    return guard.qtConnection != nullptr && xcb_connection_has_error(guard.qtConnection) != 0;
}

void armHardLimit() {
    static std::once_flag armed;
    std::call_once(armed, [] {
        std::thread([] {
            std::this_thread::sleep_for(kHardLimit);
            ::_exit(DisplayLoss::kExitCode);
        }).detach();
    });
}

// A thread other than the main one met the loss: it tells the main thread and
// waits there for the end. Returning would let Xlib call exit() from here, and
// unwinding a library's thread (GStreamer's) is not ours to do.
[[noreturn]] void handOverAndWait(const Guard& guard) {
    armHardLimit();
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(guard.fds[1], &byte, 1);
    for (;;) {
        ::pause();
    }
}

// When Qt ends the process for its broken connection, its X event source is
// the one being dispatched: out of the loop, it cannot end the process a
// second time while the quit path runs in the nested loop.
void detachQtEventSource() {
    GSource* current = g_main_current_source();
    if (current != nullptr && g_strcmp0(g_source_get_name(current), kQtXcbSourceName) == 0) {
        g_source_destroy(current);
    }
}

// Runs the quit path until it ends the event loop or its time is up, then
// ends the process without the exit handlers (other threads may still run
// or wait above).
[[noreturn]] void finishQuitPath() {
    detachQtEventSource();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(gDeadline - Clock::now());
    if (left.count() > 0) {
        QEventLoop loop;
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ::_exit(DisplayLoss::kExitCode);
}

// Main thread. Entered again from inside the quit path (another Xlib display
// meets the loss), it only goes on running that quit path.
[[noreturn]] void takeOver(Guard& guard) {
    if (!gTakingOver) {
        gTakingOver = true;
        gLost = true;
        gDeadline = Clock::now() + kQuitLimit;
        armHardLimit();
        AppLog::instance().write(QStringLiteral("Связь с X-сервером потеряна — завершаю сессии и выхожу"));
        if (guard.onLoss) {
            guard.onLoss();
        }
    }
    finishQuitPath();
}

// Called by Xlib on the thread whose call met the broken connection, in place
// of its default handler; it never returns, because after it Xlib calls the
// display's exit handler, exit() by default (libX11 reads that handler before
// this one runs, so it cannot be changed from here).
int onXlibIoError(Display*) {
    Guard* guard = gGuard.load();
    if (guard == nullptr) {
        return 0;
    }
    gLost = true;
    if (!onMainThread(*guard)) {
        handOverAndWait(*guard);
    }
    takeOver(*guard);
}

// Qt's word that its X connection broke, written on the main thread right
// before it calls exit() there: nothing has been torn down yet, so the quit
// path can run.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (gPreviousMessageHandler != nullptr) {
        gPreviousMessageHandler(type, context, text);
    }
    Guard* guard = gGuard.load();
    if (guard != nullptr && type == QtWarningMsg && text.startsWith(QLatin1String(kQtConnectionBroke)) &&
        onMainThread(*guard) && qtConnectionBroken(*guard)) {
        takeOver(*guard);
    }
}

// exit() with the X server gone that nothing above caught. Exit handlers of
// objects made after this one was registered have run already, so the quit
// path cannot: the process ends at once, without the rest of them.
void onExit() {
    Guard* guard = gGuard.load();
    if (guard == nullptr || !(gLost || qtConnectionBroken(*guard))) {
        return;
    }
    if (!onMainThread(*guard)) {
        handOverAndWait(*guard);
    }
    if (!gTakingOver) {
        AppLog::instance().write(QStringLiteral("Связь с X-сервером потеряна — выхожу"));
    }
    ::_exit(DisplayLoss::kExitCode);
}

}  // namespace

struct DisplayLoss::Platform {
    Guard guard;
};

DisplayLoss::DisplayLoss(std::function<void()> onLoss) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr) {
        return;  // not on X (the offscreen platform of tests)
    }
    auto platform = std::make_unique<Platform>();
    Guard* guard = &platform->guard;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, guard->fds) != 0) {
        guard->fds[0] = guard->fds[1] = -1;
        return;
    }
    guard->onLoss = std::move(onLoss);
    guard->qtConnection = x11->connection();
    guard->notifier = std::make_unique<QSocketNotifier>(guard->fds[0], QSocketNotifier::Read);
    QObject::connect(guard->notifier.get(), &QSocketNotifier::activated, [guard] { takeOver(*guard); });
    guard->previousHandler = XSetIOErrorHandler(onXlibIoError);
    platform_ = std::move(platform);
    gGuard = guard;
    gPreviousMessageHandler = qInstallMessageHandler(onQtMessage);
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(onExit); });
}

DisplayLoss::~DisplayLoss() {
    if (platform_) {
        gGuard = nullptr;
        qInstallMessageHandler(gPreviousMessageHandler);
        XSetIOErrorHandler(platform_->guard.previousHandler);
    }
}

}  // namespace corvane
