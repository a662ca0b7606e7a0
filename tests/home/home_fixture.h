// One installation's home-screen state for tests: its own data folder and
// settings, its own signaling client to a real corvane-server, peer sessions
// on loopback only, and a view that records what would be shown.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/core/app_settings.h"
#include "app/home/home_state.h"
#include "app/host/screen_capture.h"
#include "app/session/ice_config.h"
#include "test_server.h"

namespace corvane {
class HomePage;
class PageStack;
}  // namespace corvane

namespace corvane::test {

class RecordingView : public HomeView {
public:
    void redraw() override {}
    void showNotice(const QString& text) override { notices << text; }
    void showLogPanel() override { ++logPanelShown; }
    QString peerFieldText() const override { return field; }
    void setPeerFieldText(const QString& text) override { field = text; }
    QCoro::Task<bool> askConsent(QString from) override;
    QCoro::Task<std::optional<PasswordAnswer>> askPassword() override;
    QCoro::Task<std::optional<QString>> pickFile() override;
    void openSessionScreen(bool intro) override;
    void closeSessionScreen() override { ++screenCloses; }
    void remoteStreamArrived(rtc::MediaStream*) override {}

    QStringList notices;
    QString field;
    // What the file chooser answers; none: cancelled.
    std::optional<QString> pickedFile;
    int logPanelShown = 0;
    int consents = 0;
    int screenOpens = 0;
    int screenCloses = 0;
    bool lastIntro = false;
};

// The servers of the test server, trusted through its own CA.
HomeConfig homeConfigFor(const TestServer& server, const QString& dataDir);

// A home page of a real window size on `pages`, shown, once it has its ID
// from the test server; null (with a line on stderr) when none came in 30 s.
HomePage* showRegisteredHomePage(AppSettings& settings, PageStack& pages, const TestServer& server,
                                 const QString& dataDir);

class Installation {
public:
    Installation(const TestServer& server, bool autoAccept);
    ~Installation();

    // Waits for the registration; false when none came.
    bool waitRegistered(int timeoutMs = 30000);
    QString id() const { return state->myId().value_or(QString()); }
    bool hasLog(const QString& line) const;
    bool hasNotice(const QString& text) const { return view.notices.contains(text); }

    QTemporaryDir data;
    std::unique_ptr<AppSettings> settings;
    IceConfig ice;
    // A host's sessions capture a private display, never the tester's.
    std::unique_ptr<ScreenCapture> capture;
    RecordingView view;
    std::unique_ptr<HomeState> state;
};

}  // namespace corvane::test
