// Renders the home screen as a user first sees it after registration (with
// a saved partner and this installation's own entry) and saves it as a PNG.
// Usage: corvane_home_screenshot <out.png> <language>
// scripts/screenshots.sh runs it under Xvfb for the pictures in docs/.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/core/app_settings.h"
#include "app/core/app_theme.h"
#include "app/screens/home_book_view.h"
#include "app/screens/home_page.h"
#include "app/screens/page_stack.h"
#include "home_fixture.h"

using namespace corvane;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <out.png> <language>\n", argv[0]);
        return 2;
    }
    QTemporaryDir data;
    QTemporaryDir docs;
    qputenv("CORVANE_DATA_DIR", data.path().toUtf8());
    qputenv("CORVANE_DOCUMENTS_DIR", docs.path().toUtf8());
    applyDarkTheme(app);
    AppSettings& settings = AppSettings::instance();
    settings.language.set(QString::fromLocal8Bit(argv[2]));

    test::TestServer server;
    PageStack pages;
    HomePage* page = test::showRegisteredHomePage(settings, pages, server, data.path());
    if (page == nullptr) {
        return 1;
    }
    static_cast<void>(page->state().addToBook(QStringLiteral("Office"), QStringLiteral("482913077")));
    static_cast<void>(page->state().addToBook(QStringLiteral("Laptop"), *page->state().myId()));
    static_cast<void>(
        QTest::qWaitFor([page] { return page->addressBook()->cards().size() == 2; }, 10000));
    // Let the lamps glow a little before the picture is taken.
    QTest::qWait(600);
    if (!pages.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
