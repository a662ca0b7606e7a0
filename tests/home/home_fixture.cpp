/*
 * Implements the home-screen test helpers. RecordingView answers the view's prompts with fixed
 * results and counts calls. homeConfigFor points a HomeConfig at a TestServer, and
 * showRegisteredHomePage shows a page and waits for its ID. Installation builds settings, screen
 * capture on a private virtual display, loopback-only ICE and a HomeState, in that order. Its
 * destructor disposes the state before detaching the view.
 */
#include "home_fixture.h"

#include <QTest>
#include <cstdio>

#include "app/screens/home_page.h"
#include "app/screens/page_stack.h"
#include "app/session/session_input.h"
#include "tests/support/xvfb.h"

namespace corvane::test {

namespace {

// One small display for every installation of the test program.
QString testDisplay() {
    // The function-local static starts one 320x240 virtual display on first call and reuses it for
    // the rest of the process.
    static Xvfb xvfb(320, 240);
    return QString::fromStdString(xvfb.display());
}

}  // namespace

// Every consent request is granted and counted.
QCoro::Task<bool> RecordingView::askConsent(QString) {
    ++consents;
    co_return true;
}

// The password prompt always reads as cancelled.
QCoro::Task<std::optional<PasswordAnswer>> RecordingView::askPassword() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> RecordingView::pickFile() { co_return pickedFile; }

void RecordingView::openSessionScreen(bool intro) {
    ++screenOpens;
    lastIntro = intro;
}

HomeConfig homeConfigFor(const TestServer& server, const QString& dataDir) {
    HomeConfig config;
    config.server.rendezvousHost =
        QStringLiteral("127.0.0.1:%1").arg(server.port());
    config.server.accountBaseUrl = QString::fromStdString(server.baseUrl());
    config.server.extraCaFile = QString::fromStdString(server.caFile());
    config.dataDir = dataDir;
    return config;
}

HomePage* showRegisteredHomePage(AppSettings& settings, PageStack& pages, const TestServer& server,
                                 const QString& dataDir) {
    auto* page = new HomePage(settings, pages, homeConfigFor(server, dataDir));
    pages.push(page);
    pages.resize(1100, 760);
    pages.show();
    // Registration here means the state holds an ID; the wait keeps processing events for up to 30
    // s.
    if (!QTest::qWaitFor([page] { return page->state().myId().has_value(); }, 30000)) {
        std::fprintf(stderr, "no registration\n");
        return nullptr;
    }
    return page;
}

// The initializer list can call data.path() because data is declared before settings. Likewise
// capture comes after settings, which it is given.
Installation::Installation(const TestServer& server, bool autoAccept)
    : settings(std::make_unique<AppSettings>(data.path())),
      capture(std::make_unique<ScreenCapture>(ScreenCapture::Platform::onDisplay(testDisplay()),
                                              *settings)) {
    settings->autoAccept.set(autoAccept);
    // The session screen opens at the start of the session (no remote
    // picture is needed for that).
    settings->matrixIntro.set(true);
    // Settings are saved before HomeState is built below.
    settings->save();
    // Nobody listens there: no packet leaves this machine.
    ice.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
    HomeConfig config = homeConfigFor(server, data.path());
    config.sessionEnvironment.ice = &ice;
    config.sessionEnvironment.capture = capture.get();
    config.sessionEnvironment.gatherLoopback = true;
    // Each session gets a fresh NoInput from this factory.
    config.sessionEnvironment.makeInput = [] { return std::make_unique<NoInput>(); };
    state = std::make_unique<HomeState>(*settings, std::move(config), view);
    state->initState();
}

Installation::~Installation() {
    // Waits up to 10 s for dispose while processing events. The wait's result is discarded, so
    // detachView runs whether or not disposing finished.
    QCoro::Task<> closing = state->dispose();
    static_cast<void>(QTest::qWaitFor([&] { return closing.isReady(); }, 10000));
    state->detachView();
}

// Requires both the registered signal state and a known ID.
bool Installation::waitRegistered(int timeoutMs) {
    return QTest::qWaitFor(
        [this] { return state->signalState() == SignalState::registered && state->myId(); },
        timeoutMs);
}

bool Installation::hasLog(const QString& line) const { return state->logLines().contains(line); }

}  // namespace corvane::test
