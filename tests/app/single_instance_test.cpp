/*
 * Tests SingleInstance, which holds a data folder for one copy. claim returns false while another
 * object holds the same folder, and the holder then runs its show callback. That callback arrives
 * through the Qt event loop, which is why waitFor pumps events for up to 5 s. release frees the
 * folder, different folders do not conflict, and a folder that cannot be made still lets claim
 * succeed.
 */
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "tests/app/test_dirs.h"

namespace corvane {
namespace {

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(SingleInstance, ASecondClaimIsRefusedAndShowsTheFirstCopy) {
    QTemporaryDir dir;
    int shows = 0;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.claim([&] { ++shows; }));

    SingleInstance second(dir.path());
    EXPECT_FALSE(second.claim([] {}));
    EXPECT_TRUE(waitFor([&] { return shows == 1; }));

    // Once the first copy is gone the folder is free again.
    first.release();
    EXPECT_TRUE(second.claim([] {}));
}

TEST(SingleInstance, CopiesWithDifferentDataFoldersRunSideBySide) {
    QTemporaryDir a;
    QTemporaryDir b;
    SingleInstance first(a.path());
    SingleInstance second(b.path());
    EXPECT_TRUE(first.claim([] {}));
    EXPECT_TRUE(second.claim([] {}));
}

TEST(SingleInstance, AnUnusableDataFolderNeverRefusesTheStart) {
    QTemporaryDir dir;
    test::writeAll(dir.path() + "/file", "x");
    // The path runs through a regular file, so this folder cannot be created.
    SingleInstance instance(dir.path() + "/file/Corvane");
    EXPECT_TRUE(instance.claim([] {}));
}

}  // namespace
}  // namespace corvane
