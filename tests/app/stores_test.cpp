/*
 * Tests two one-line file stores in a data folder. IdStore keeps the id in client_id.txt. Its load
 * trims whitespace and treats a missing or blank file as none, and clear deletes the file without
 * error when it is already gone. PathStore keeps last_local_path.txt and creates its folder on
 * save. It writes none as an empty file, which loads back as none.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/core/id_store.h"
#include "app/core/path_store.h"
#include "tests/app/test_dirs.h"

namespace corvane {
namespace {

TEST(IdStore, TrimsAndTreatsBlankOrMissingAsNone) {
    QTemporaryDir dir;
    IdStore store(dir.path());
    EXPECT_EQ(store.load(), std::nullopt);

    test::writeAll(dir.path() + "/client_id.txt", " \n\t ");
    EXPECT_EQ(store.load(), std::nullopt);

    store.save("123456789");
    test::writeAll(dir.path() + "/client_id.txt", "  123456789\r\n");
    EXPECT_EQ(store.load(), QString("123456789"));

    store.clear();
    EXPECT_FALSE(QFile::exists(dir.path() + "/client_id.txt"));
    EXPECT_EQ(store.load(), std::nullopt);
    store.clear();  // nothing to delete: no error
}

TEST(PathStore, NoneIsAnEmptyFile) {
    QTemporaryDir dir;
    PathStore store(dir.path() + "/created/on/save");
    store.save(QString("/home/user/Проекты"));
    EXPECT_EQ(store.load(), QString("/home/user/Проекты"));

    store.save(std::nullopt);
    EXPECT_TRUE(test::readAll(dir.path() + "/created/on/save/last_local_path.txt").isEmpty());
    EXPECT_EQ(store.load(), std::nullopt);
}

}  // namespace
}  // namespace corvane
