// CPU of the UI thread while the home screen sits idle with its animations
// running (AuroraBar behind the title bar, GlowBackground behind the content),
// as a user sees it after registration: a real window on a private Xvfb.
// Prints the figure and how often each layer was redrawn; the goal is under
// 3 % of one core. Asserts nothing.
//
//   home_idle_bench [seconds, default 10]
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/core/app_settings.h"
#include "app/core/app_theme.h"
#include "app/screens/aurora_bar.h"
#include "app/screens/glow_background.h"
#include "app/screens/home_page.h"
#include "app/screens/page_stack.h"
#include "home_fixture.h"
#include "xvfb.h"

using namespace corvane;

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
    int paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    // A display of its own at a typical window size, so nothing else draws there.
    test::Xvfb xvfb(1280, 900);
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir data;
    QTemporaryDir docs;
    qputenv("CORVANE_DATA_DIR", data.path().toUtf8());
    qputenv("CORVANE_DOCUMENTS_DIR", docs.path().toUtf8());
    QApplication app(argc, argv);
    applyDarkTheme(app);

    test::TestServer server;
    PageStack pages;
    HomePage* page = test::showRegisteredHomePage(AppSettings::instance(), pages, server, data.path());
    if (page == nullptr) {
        return 1;
    }
    PaintCounter auroraPaints;
    PaintCounter glowPaints;
    for (AuroraBar* bar : page->findChildren<AuroraBar*>()) {
        bar->installEventFilter(&auroraPaints);
    }
    for (GlowBackground* glow : page->findChildren<GlowBackground*>()) {
        glow->installEventFilter(&glowPaints);
    }
    // Past start-up: the blurred layers are made, the first frames are out.
    QTest::qWait(2000);

    const double cpu0 = threadCpuSeconds();
    const double wall0 = wallSeconds();
    const int aurora0 = auroraPaints.paints;
    const int glow0 = glowPaints.paints;
    // A plain event loop: QTest::qWait would add wake-ups of its own.
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = threadCpuSeconds() - cpu0;
    const double wall = wallSeconds() - wall0;

    std::printf("home screen idle, animations on, %.1f s on %s (window 1100x760)\n", wall, xvfb.display().c_str());
    std::printf("  UI thread CPU: %.2f %% of one core (%.1f ms per second), goal under 3 %%\n",
                100.0 * cpu / wall, 1000.0 * cpu / wall);
    std::printf("  AuroraBar paints: %.1f per second, GlowBackground paints: %.1f per second\n",
                (auroraPaints.paints - aurora0) / wall, (glowPaints.paints - glow0) / wall);
    return 0;
}
