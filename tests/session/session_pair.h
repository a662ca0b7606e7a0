// A host and a controller RtcSession in one process whose signaling is wired
// directly to each other (the partner's "bye" closes the other side, as
// admission does). Logs, byes, closes and stalls are recorded per side.
#pragma once

#include "app/host/screen_capture.h"
#include "app/session/ice_config.h"
#include "app/session/rtc_session.h"
#include "app/session/session_signaling.h"
#include "manual_timers.h"

#include <QJsonObject>
#include <QStringList>
#include <memory>

namespace corvane::test {

// An Xvfb shared by the sessions of this test process (the host's screen).
const QString& testDisplay();

// A screen capture of testDisplay() that touches nothing else of the machine.
std::unique_ptr<ScreenCapture> makeTestCapture();

// Runs a task that gives no value to its end on the Qt event loop.
bool waitDone(QCoro::Task<void> task, int timeoutMs = 20000);

struct SideRecord {
    QStringList log;
    int byes = 0;
    int closed = 0;
    QStringList stalled;
    bool hasLine(const QString& text) const { return log.contains(text); }
    bool hasLineStarting(const QString& prefix) const;
};

class DirectSignaling : public SessionSignaling {
public:
    DirectSignaling(SideRecord& record) : record_(record) {}
    void sendSignal(const QString& to, const QJsonObject& data) override;
    void sendBye(const QString& to) override;

    RtcSession* partner = nullptr;
    // Holds "sdp" messages back until release() (candidates still go through).
    bool holdSdp = false;
    void release();
    QList<QJsonObject> sent;

private:
    SideRecord& record_;
    QList<QJsonObject> held_;
};

struct PairOptions {
    bool manualTimers = false;
    IceConfig* controllerIce = nullptr;  // null: the pair's own, loopback only
    std::function<rtc::RtpCapabilities(const QString&)> hostCapabilities = {};  // empty: the real ones
    QString hostCodec = QStringLiteral("auto");
};

class SessionPair {
public:
    explicit SessionPair(PairOptions options = {});
    ~SessionPair();

    // Starts both (host first); false when either start failed.
    bool start();
    bool waitConnected(int timeoutMs = 20000);

    SideRecord hostRecord;
    SideRecord controllerRecord;
    DirectSignaling hostSignaling{hostRecord};
    DirectSignaling controllerSignaling{controllerRecord};
    ManualTimers hostTimers;
    ManualTimers controllerTimers;
    IceConfig localIce;
    // The host's view-only setting, asked at every record.
    bool hostViewOnly = false;
    std::unique_ptr<ScreenCapture> capture = makeTestCapture();
    std::unique_ptr<RtcSession> host;
    std::unique_ptr<RtcSession> controller;
};

}  // namespace corvane::test
