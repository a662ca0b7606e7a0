// Renders the file manager over a real pair of sessions on loopback while a
// folder is being uploaded, and saves it as a PNG.
// Usage: corvane_file_manager_screenshot <out.png> <language>
// scripts/screenshots.sh runs it under Xvfb for the pictures in docs/.
#include "tests/session/session_pair.h"

#include "app/core/app_settings.h"
#include "app/core/app_theme.h"
#include "app/core/path_store.h"
#include "app/screens/file_manager_page.h"
#include "app/screens/file_pane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace corvane;

namespace {

// Fills the file with size bytes of 'x'; a file that cannot be opened is skipped without a
// message.
void writeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(size, 'x'));
    }
}

// Falls back to row 0 for an absent name, so the clicks below always land on some row.
int rowOf(const FilePane& pane, const QString& name) {
    for (int i = 0; i < pane.entries().size(); ++i) {
        if (pane.entries()[i].name == name) {
            return i;
        }
    }
    return 0;
}

}  // namespace

// Exit codes: 2 for wrong arguments, 1 when the sessions do not connect or the PNG is not saved, 0
// otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <out.png> <language>\n", argv[0]);
        return 2;
    }
    QTemporaryDir root;
    // Both variables point into the temporary root, whose data folder is made here for the
    // PathStore below.
    qputenv("CORVANE_DATA_DIR", root.filePath("data").toUtf8());
    qputenv("CORVANE_DOCUMENTS_DIR", root.filePath("documents").toUtf8());
    QDir().mkpath(root.filePath("data"));
    applyDarkTheme(app);
    // The language argument is stored in the settings before any page is built.
    AppSettings::instance().language.set(QString::fromLocal8Bit(argv[2]));

    const QString here = root.filePath("Projects");
    const QString there = root.filePath("Shared");
    writeFile(here + "/photos/2024/beach.jpg", 3'400'000);
    writeFile(here + "/photos/2024/city.jpg", 2'900'000);
    writeFile(here + "/video/holiday.mp4", 160'000'000);
    writeFile(here + "/notes.txt", 1'200);
    writeFile(here + "/report.pdf", 845'000);
    writeFile(there + "/invoices/march.pdf", 120'000);
    writeFile(there + "/readme.md", 2'048);
    writeFile(there + "/backup.zip", 52'000'000);

    test::SessionPair pair;
    if (!pair.start() || !pair.waitConnected()) {
        std::fprintf(stderr, "the sessions did not connect\n");
        return 1;
    }
    const PathStore store(root.filePath("data"));
    store.save(here);
    pair.controller->lastRemotePath = there;
    FileManagerPage page(*pair.controller, QStringLiteral("482 913 775"), store);
    page.resize(1180, 640);
    page.show();
    // The result of this 20 s wait is dropped, so slow listings still give a picture.
    static_cast<void>(QTest::qWaitFor([&] { return page.localPane().path() == here && page.remotePane().path() == there; }, 20000));

    FilePane& local = page.localPane();
    // Two enqueues: the folders video and photos first, then report.pdf on its own.
    local.clickRow(rowOf(local, "video"), Qt::NoModifier);
    local.clickRow(rowOf(local, "photos"), Qt::ControlModifier);
    page.enqueueSelection(true);
    local.clickRow(rowOf(local, "report.pdf"), Qt::NoModifier);
    page.enqueueSelection(true);
    // Waits, up to 60 s and ignoring a timeout, until the controller's progress passes 0.35, then
    // 600 ms more before grabbing the page.
    static_cast<void>(QTest::qWaitFor([&] { return pair.controller->transferProgress().get().value_or(0) > 0.35; }, 60000));
    QTest::qWait(600);
    const bool saved = page.grab().save(QString::fromLocal8Bit(argv[1]));
    // Cancels the running queue and waits 300 ms before the page and pair go out of scope; the
    // exit code reports only the save.
    page.cancelQueue();
    QTest::qWait(300);
    return saved ? 0 : 1;
}
