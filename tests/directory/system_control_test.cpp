/*
 * Checks how the host service is stopped and how the autostart entry is written, by steering the
 * environment. A fake systemctl placed first on PATH records its arguments. A PATH with no tools
 * leaves nothing to find. XDG_CONFIG_HOME moves the autostart folder into a temporary directory.
 * Each test puts back the variable it changed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTask>

#include "app/directory/autostart.h"
#include "app/directory/service_control.h"

using namespace corvane;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a fake tool first on PATH for the life of the object.
class FakeTool {
public:
    // Writes a shell script named after the tool, makes it executable by its owner and prepends
    // its folder to PATH. The destructor restores the PATH seen at construction, so nested
    // instances unwind correctly only in reverse order of creation.
    FakeTool(const QString& name, const QByteArray& script) : oldPath_(qgetenv("PATH")) {
        const QString path = dir_.path() + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", dir_.path().toUtf8() + ":" + oldPath_);
    }
    ~FakeTool() { qputenv("PATH", oldPath_); }
    QString dir() const { return dir_.path(); }

private:
    // Declared before oldPath_, so the folder exists before the constructor body writes the script
    // into it.
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

}  // namespace

TEST(HostService, StopGivesUpAfterThreeSecondsOnAHangingTool) {
    // The script writes its arguments beside itself and then replaces itself with a 30 s sleep, so
    // stop has to give up on its own. The 2500 to 10000 ms bounds leave slack around a
    // three-second limit.
    FakeTool tool("systemctl", "echo \"$@\" > \"$(dirname \"$0\")/args\"\nexec sleep 30\n");
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(HostService::stop());
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 2500);
    EXPECT_LT(elapsed, 10000);
    EXPECT_EQ(readAll(tool.dir() + "/args"), "--no-ask-password stop qx-host-svc.service\n");
}

// Passes as long as stop returns when systemctl cannot be found on PATH.
TEST(HostService, IgnoresAMissingTool) {
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    QCoro::waitFor(HostService::stop());
    qputenv("PATH", oldPath);
    SUCCEED();
}

TEST(Autostart, WritesAndRemovesTheDesktopEntry) {
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString entry = config.path() + "/autostart/corvane.desktop";

    // A second enable also reports success, so set(true) tolerates an entry that is already there.
    EXPECT_TRUE(QCoro::waitFor(Autostart::set(true)));
    EXPECT_TRUE(QCoro::waitFor(Autostart::set(true)));
    const QByteArray text = readAll(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() +
                              "\" --tray\n"));

    EXPECT_TRUE(QCoro::waitFor(Autostart::set(false)));
    EXPECT_FALSE(QFile::exists(entry));
    // Removing what is not there still counts as removed.
    EXPECT_TRUE(QCoro::waitFor(Autostart::set(false)));
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(Autostart, QuotesTheExecutableForTheRunValue) {
    // The path is quoted, so its space does not split the command.
    EXPECT_EQ(Autostart::launchCommand("/opt/my apps/corvane"), "\"/opt/my apps/corvane\" --tray");
}
