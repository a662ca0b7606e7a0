// Connect requests, connect responses and session signals carry payloads
// chosen by whoever sends them. Fed to admission in every host setting (the
// first byte picks auto-accept and whether an access password is set), none
// may crash it, and a host never runs more sessions than its limit.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/app_settings.h"
#include "app/directory/signaling_client.h"
#include "app/session/admission.h"
#include "fake_sessions.h"

namespace corvane {
namespace {

// In a function of its own: g++ 12 names the coroutine lambdas of an
// extern "C" function twice.
void admit(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "corvane_admission_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static AppSettings settings(dir.path());

    const QJsonObject payload =
        QJsonDocument::fromJson(
            QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)))
            .object();
    settings.autoAccept.set((data[0] & 1) != 0);
    settings.accessPassword.set((data[0] & 2) != 0 ? QStringLiteral("access-pw") : QString());

    test::FakeSessions sessions;
    AdmissionSignals signaling{[](const QString&, const QJsonObject&) {},
                               [](const QString&, bool, const std::optional<QJsonObject>&) {}};
    AdmissionUi ui;
    ui.log = [](const QString&) {};
    ui.snack = [](const QString&) {};
    ui.askConsent = [](const QString&) -> QCoro::Task<bool> { co_return true; };
    ui.askPassword = []() -> QCoro::Task<std::optional<PasswordAnswer>> {
        co_return PasswordAnswer{false, "pw", false};
    };
    ui.canDecode = []() -> QCoro::Task<bool> { co_return true; };
    ui.openSessionScreen = [](bool) {};
    ui.closeSessionScreen = [] {};
    ui.nowMs = [] { return int64_t{1'000'000}; };
    ui.passwordRenewed = [] {};
    {
        Admission admission(settings, signaling, sessions, ui);
        admission.setSignalState(SignalState::registered);
        admission.setMyId(QStringLiteral("111111111"));
        std::vector<QCoro::Task<>> tasks;
        // As a host: the same request from several peers, then their signals.
        for (const char* peer : {"222222222", "333333333", "444444444", "555555555", "666666666"}) {
            tasks.push_back(admission.onConnectRequest(QString::fromLatin1(peer), payload));
            admission.onSignal(QString::fromLatin1(peer), payload);
        }
        if (admission.hostPeers().size() > Admission::kMaxHostSessions) {
            __builtin_trap();
        }
        // As a controller: an answer to our own request, accepted and refused.
        tasks.push_back(admission.requestConnection(QStringLiteral("777 777 777")));
        tasks.push_back(
            admission.onConnectResponse(QStringLiteral("777777777"), (data[0] & 4) != 0, payload));
        admission.onSignal(QStringLiteral("777777777"), payload);
        QCoreApplication::processEvents();
        tasks.push_back(admission.closeAll());
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0) {
        corvane::admit(data, size);
    }
    return 0;
}
