// Renders the settings screen (with three monitors, so that every row shows)
// or a frame of the connection intro, and saves it as a PNG.
// Usage: corvane_screens_screenshot <settings|intro> <out.png> <language>
// scripts/screenshots.sh runs it under Xvfb for the pictures in docs/.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/core/app_settings.h"
#include "app/core/app_theme.h"
#include "app/screens/matrix_intro.h"
#include "app/screens/settings_page.h"

using namespace corvane;

namespace {

QCoro::Task<QStringList> threeMonitors() {
    co_return QStringList{QStringLiteral("1: 2560x1440 (основной)"), QStringLiteral("2: 1920x1080"),
                          QStringLiteral("3: 1280x1024")};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <settings|intro> <out.png> <language>\n", argv[0]);
        return 2;
    }
    const QString what = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir data;
    qputenv("CORVANE_DATA_DIR", data.path().toUtf8());
    applyDarkTheme(app);
    AppSettings& settings = AppSettings::instance();
    settings.language.set(QString::fromLocal8Bit(argv[3]));

    std::unique_ptr<QWidget> shown;
    qint64 now = 0;
    if (what == QLatin1String("settings")) {
        settings.accessPassword.set(QStringLiteral("unattended"));
        SettingsActions actions;
        actions.monitors = threeMonitors;
        shown = std::make_unique<SettingsPage>(settings, std::move(actions));
        shown->resize(760, 1480);
    } else {
        shown = std::make_unique<MatrixIntro>([] { return false; }, [] {}, nullptr,
                                              [&now] { return now; });
        shown->resize(960, 540);
        // Three seconds in: the rain has faded in, and the fly is still far.
        now = 3000;
    }
    shown->show();
    // Let the rain fall for a while before the picture is taken.
    QTest::qWait(what == QLatin1String("intro") ? 1500 : 300);
    if (!shown->grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
