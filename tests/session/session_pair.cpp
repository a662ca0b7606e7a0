/*
 * Helpers for the session tests. They start one shared Xvfb display and create captures of it, and
 * they run a void coroutine to its end on the event loop. DirectSignaling hands one session's
 * messages to its partner on the next event-loop turn, and SessionPair builds a host and a
 * controller over loopback-only ICE. The pair creates both sessions before it sets each
 * signaling's `partner`. Until then, messages find a null QPointer and are dropped.
 */
#include "session_pair.h"

#include "app/core/app_settings.h"
#include "tests/webrtc/wait_task.h"
#include "webrtc/peer_connection.h"
#include "xvfb.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest/QTest>

namespace corvane::test {

// Function-local statics: the Xvfb starts on the first call and lives until the process exits,
// shared by every test, and its display name is read once.
const QString& testDisplay() {
    // Small: the picture only has to travel, not to look good.
    static Xvfb xvfb(320, 240);
    static const QString display = QString::fromStdString(xvfb.display());
    return display;
}

std::unique_ptr<ScreenCapture> makeTestCapture() {
    return std::make_unique<ScreenCapture>(ScreenCapture::Platform::onDisplay(testDisplay()), AppSettings::instance());
}

bool waitDone(QCoro::Task<void> task, int timeoutMs) {
    // The flag is shared so that the coroutine and the wait condition both see the same value.
    auto done = std::make_shared<bool>(false);
    auto follow = [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    };
    // `running` holds the follow task and must stay alive while qWaitFor spins the loop; the
    // result is false when the task has not ended within timeoutMs.
    auto running = follow(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

// Linear scan of the log; an empty log gives false.
bool SideRecord::hasLineStarting(const QString& prefix) const {
    for (const QString& line : log) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

void DirectSignaling::sendSignal(const QString&, const QJsonObject& data) {
    // Every message is recorded, including the ones held back below.
    sent << data;
    if (holdSdp && data.value("kind") == QLatin1String("sdp")) {
        held_ << data;
        return;
    }
    // Delivered later on the event loop, as a network would.
    QTimer::singleShot(0, [p = QPointer<RtcSession>(partner), data] {
        if (p) {
            p->handleSignal(data);
        }
    });
}

void DirectSignaling::release() {
    // Cleared first so the resent messages are delivered instead of being held again. Each
    // released message therefore appears in `sent` twice, once when held and once when delivered.
    holdSdp = false;
    for (const QJsonObject& data : std::exchange(held_, {})) {
        sendSignal({}, data);
    }
}

void DirectSignaling::sendBye(const QString&) {
    // The bye is counted on this side's record, and the partner is closed on the next loop turn.
    ++record_.byes;
    QTimer::singleShot(0, [p = QPointer<RtcSession>(partner)] {
        if (p) {
            p->close();
        }
    });
}

namespace {

// The lambdas keep a reference to the record, so it must outlive the session. In SessionPair the
// records are declared before host and controller, so they are destroyed after them.
RtcSessionCallbacks callbacksFor(SideRecord& record) {
    RtcSessionCallbacks callbacks;
    callbacks.log = [&record](const QString& text) { record.log << text; };
    callbacks.closed = [&record] { ++record.closed; };
    callbacks.stalled = [&record](const QString& reason) { record.stalled << reason; };
    return callbacks;
}

}  // namespace

SessionPair::SessionPair(PairOptions options) {
    // Nobody listens there: no packet leaves this machine.
    localIce.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
    // Nothing is injected into any display of this machine.
    const auto noInput = [] { return std::make_unique<NoInput>(); };
    // Only the host gets the screen capture and the capability override; the controller gets no
    // capture and the pair's ICE unless options.controllerIce is set.
    RtcSessionEnvironment hostEnv{options.manualTimers ? &hostTimers : nullptr, &localIce, true, noInput,
                                  capture.get(), options.hostCapabilities};
    RtcSessionEnvironment controllerEnv{options.manualTimers ? &controllerTimers : nullptr,
                                        options.controllerIce ? options.controllerIce : &localIce, true, noInput, nullptr, {}};
    RtcSessionSettings hostSettings;
    hostSettings.videoCodec = options.hostCodec;
    // Read through a lambda, so a test can flip hostViewOnly while the sessions run.
    hostSettings.viewOnly = [this] { return hostViewOnly; };
    host = std::make_unique<RtcSession>(true, QStringLiteral("controller-id"), hostSignaling, false, false,
                                        callbacksFor(hostRecord), hostSettings, hostEnv);
    controller = std::make_unique<RtcSession>(false, QStringLiteral("host-id"), controllerSignaling, false, false,
                                              callbacksFor(controllerRecord), RtcSessionSettings{}, controllerEnv);
    // Wired after both sessions exist; each side's messages go to the other session.
    hostSignaling.partner = controller.get();
    controllerSignaling.partner = host.get();
}

SessionPair::~SessionPair() {
    // The sessions go before the wait below, so their peer connections can close while it runs.
    host.reset();
    controller.reset();
    // Let the closed connections release their engines before the next test.
    static_cast<void>(QTest::qWaitFor([] { return rtc::PeerConnection::liveEngineCount() == 0; }, 5000));
}


bool SessionPair::start() {
    // Host first; a missing result or one that is not ok makes the whole start false.
    const auto hostStarted = rtc::test::waitTask(host->start());
    const auto controllerStarted = rtc::test::waitTask(controller->start());
    return hostStarted && hostStarted->ok() && controllerStarted && controllerStarted->ok();
}

bool SessionPair::waitConnected(int timeoutMs) {
    return QTest::qWaitFor(
        [this] {
            // peerConnection() is checked for null first, as it can be missing before negotiation.
            // Both peer connections must be Connected and both data channels open.
            return host->peerConnection() && controller->peerConnection() &&
                   host->peerConnection()->connectionState() == rtc::PeerConnectionState::Connected &&
                   controller->peerConnection()->connectionState() == rtc::PeerConnectionState::Connected &&
                   host->dataProtocol().isOpen() && controller->dataProtocol().isOpen();
        },
        timeoutMs);
}

}  // namespace corvane::test
