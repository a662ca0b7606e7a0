// The file manager screen over a real pair of sessions: it opens at the
// stored local folder and the session's remote folder, refuses to queue
// without a selection, uploads a folder tree and a file, downloads a remote
// folder back and remembers the local folder; the same copies by keyboard.
#include "tests/session/session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/core/i18n.h"
#include "app/core/path_store.h"
#include "app/screens/file_manager_page.h"
#include "app/screens/file_pane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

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

// A user without a mouse: type-ahead, Enter, Backspace, Space, Tab and F5,
// always to the widget that has the keyboard, so a pane that lost it while
// listing fails here.
class FileManagerKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("CORVANE_DOCUMENTS_DIR", root.filePath("documents").toUtf8());
        qputenv("CORVANE_DATA_DIR", root.filePath("data").toUtf8());
        QDir().mkpath(root.filePath("data"));
        ASSERT_TRUE(pair.start());
        ASSERT_TRUE(pair.waitConnected());
    }
    void TearDown() override {
        qunsetenv("CORVANE_DOCUMENTS_DIR");
        qunsetenv("CORVANE_DATA_DIR");
    }

    static QWidget* keyboard() { return QApplication::focusWidget(); }
    // The rows of that pane have the keyboard.
    static bool rowsFocused(const FilePane& pane) {
        return keyboard() != nullptr && keyboard()->parentWidget() == &pane && qobject_cast<QListWidget*>(keyboard());
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(keyboard(), key, modifiers);
    }
    // A name typed as a user would, after the pause that starts a new search.
    static void type(const char* name) {
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(keyboard(), QString::fromLatin1(name));
    }

    QTemporaryDir root;
    SessionPair pair;
};

TEST_F(FileManagerKeyboard, NavigatesSelectsAndCopiesBothWays) {
    const QString here = root.filePath("here");
    const QString there = root.filePath("there");
    writeFile(here + "/alpha.bin", QByteArray(100'000, 'a'));
    writeFile(here + "/beta.bin", QByteArray(200'000, 'b'));
    QDir().mkpath(here + "/back");
    QDir().mkpath(there + "/inbox");
    const PathStore store(root.filePath("data"));
    store.save(here);
    pair.controller->lastRemotePath = there;

    FileManagerPage page(*pair.controller, "host-id", store);
    page.resize(1100, 600);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.setFocus();
    FilePane& local = page.localPane();
    FilePane& remote = page.remotePane();
    ASSERT_TRUE(waitFor([&] { return local.path() == here && remote.path() == there; }));
    EXPECT_TRUE(rowsFocused(local)) << "the screen opens with the keyboard on the local rows";

    // Into a folder and up again; the cursor starts at the top of each listing.
    type("back");
    press(Qt::Key_Return);
    EXPECT_EQ(local.path(), here + "/back");
    press(Qt::Key_Backspace);
    EXPECT_EQ(local.path(), here);
    // Two files: Space, then Shift+Space from the anchor down to the cursor.
    type("alpha");
    press(Qt::Key_Space);
    press(Qt::Key_Down);
    press(Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_EQ(local.selectedEntries().size(), 2);
    // Ctrl+Space takes one out again.
    press(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(local.selectedEntries().size(), 1);
    EXPECT_EQ(local.selectedEntries().first().name, "alpha.bin");

    // The remote pane keeps the keyboard across its listing over the session.
    press(Qt::Key_Tab);
    ASSERT_TRUE(rowsFocused(remote));
    type("inbox");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return remote.path() == there + "/inbox"; }));
    EXPECT_TRUE(rowsFocused(remote));

    // F5 copies from the active pane: Tab back to the local selection first.
    press(Qt::Key_Tab);
    ASSERT_TRUE(rowsFocused(local));
    press(Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return page.status() == corvane::tr("fm_queue_done") && !page.queueRunning(); }, 60000))
        << page.status().toStdString();
    EXPECT_EQ(readFile(there + "/inbox/alpha.bin"), QByteArray(100'000, 'a'));

    press(Qt::Key_Tab);
    type("alpha");
    press(Qt::Key_Space);
    ASSERT_EQ(remote.selectedEntries().size(), 1);
    press(Qt::Key_Tab);
    type("back");
    press(Qt::Key_Return);
    ASSERT_EQ(local.path(), here + "/back");
    press(Qt::Key_Tab);
    press(Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(here + "/back/alpha.bin").size() == 100'000 && !page.queueRunning(); }, 60000))
        << page.status().toStdString();
    EXPECT_EQ(readFile(here + "/back/alpha.bin"), QByteArray(100'000, 'a'));
}

}  // namespace
}  // namespace corvane::test
