// The file manager screen over a real pair of sessions: it opens at the
// stored local folder and the session's remote folder, refuses to queue
// without a selection, uploads a folder tree and a file, downloads a remote
// folder back and remembers the local folder.
#include "tests/session/session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/core/i18n.h"
#include "app/core/path_store.h"
#include "app/screens/file_manager_page.h"
#include "app/screens/file_pane.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace corvane::test {
namespace {

using rtc::test::waitFor;

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

int rowOf(const FilePane& pane, const QString& name) {
    for (int i = 0; i < pane.entries().size(); ++i) {
        if (pane.entries()[i].name == name) {
            return i;
        }
    }
    return -1;
}

TEST(FileManagerPage, UploadsAFolderTreeAndDownloadsItBack) {
    QTemporaryDir root;
    qputenv("CORVANE_DOCUMENTS_DIR", root.filePath("documents").toUtf8());
    qputenv("CORVANE_DATA_DIR", root.filePath("data").toUtf8());
    QDir().mkpath(root.filePath("data"));
    const QString here = root.filePath("here");
    const QString there = root.filePath("there");
    const QString back = root.filePath("back");
    writeFile(here + "/tree/x.txt", "x");
    writeFile(here + "/tree/sub/y.bin", QByteArray(3'000'000, 'y'));
    QDir().mkpath(here + "/tree/empty");
    writeFile(here + "/single.bin", QByteArray(70'000, 's'));
    QDir().mkpath(there);
    QDir().mkpath(back);

    SessionPair pair;
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    const PathStore store(root.filePath("data"));
    store.save(here);
    pair.controller->lastRemotePath = there;

    FileManagerPage page(*pair.controller, "host-id", store);
    ASSERT_TRUE(waitFor([&] { return page.localPane().path() == here && page.remotePane().path() == there; }))
        << page.localPane().path().value_or("<none>").toStdString() << " | "
        << page.remotePane().path().value_or("<none>").toStdString();
    EXPECT_EQ(page.status(), corvane::tr("fm_hint"));

    page.enqueueSelection(true);
    EXPECT_EQ(page.status(), corvane::tr("fm_select_files"));

    FilePane& local = page.localPane();
    local.clickRow(rowOf(local, "tree"), Qt::NoModifier);
    local.clickRow(rowOf(local, "single.bin"), Qt::ControlModifier);
    page.enqueueSelection(true);
    ASSERT_TRUE(waitFor([&] { return page.status() == corvane::tr("fm_queue_done"); }, 60000)) << page.status().toStdString();
    EXPECT_EQ(readFile(there + "/tree/x.txt"), "x");
    EXPECT_EQ(readFile(there + "/tree/sub/y.bin"), QByteArray(3'000'000, 'y'));
    EXPECT_FALSE(QFileInfo::exists(there + "/tree/empty"));
    EXPECT_EQ(readFile(there + "/single.bin"), QByteArray(70'000, 's'));
    // The remote pane was listed again after the queue.
    EXPECT_GE(rowOf(page.remotePane(), "tree"), 0);

    emit local.openRequested(back);
    ASSERT_TRUE(waitFor([&] { return local.path() == back; }));
    EXPECT_EQ(store.load(), back);
    EXPECT_EQ(pair.controller->lastLocalPath, back);
    FilePane& remote = page.remotePane();
    remote.clickRow(rowOf(remote, "tree"), Qt::NoModifier);
    page.enqueueSelection(false);
    ASSERT_TRUE(waitFor([&] { return page.status() == corvane::tr("fm_queue_done") && !page.queueRunning(); }, 60000));
    EXPECT_EQ(readFile(back + "/tree/x.txt"), "x");
    EXPECT_EQ(readFile(back + "/tree/sub/y.bin"), QByteArray(3'000'000, 'y'));
    EXPECT_GE(rowOf(local, "tree"), 0);

    qunsetenv("CORVANE_DOCUMENTS_DIR");
    qunsetenv("CORVANE_DATA_DIR");
}

}  // namespace
}  // namespace corvane::test
