// One storage suite, run against every backend: SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "server/storage/storage.h"
#include "services.h"

namespace corvane {
namespace {


// The cluster is a function-local static, so it is started on the first call, in the first
// postgresql SetUp. It is then shared by every postgresql test and stopped when the program exits.
test::PostgresCluster& postgres() {
    static test::PostgresCluster cluster;
    return cluster;
}

// The process id and the counter make each path distinct per process and per call, e.g.
// corvane-storage-4242-0.db then corvane-storage-4242-1.db. The remove deletes a leftover file of
// the same name so the backend starts empty.
std::string tempSqliteFile() {
    static std::atomic<int> counter{0};
    const auto path = std::filesystem::temp_directory_path() /
                      ("corvane-storage-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".db");
    std::filesystem::remove(path);
    return path.string();
}

class StorageSuite : public ::testing::TestWithParam<std::string> {
protected:
    // Each postgresql test gets a fresh database (suite0, suite1, ...), so tests never see one
    // another's rows. When the cluster could not start, the test is skipped with its reason. For
    // sqlite, the file path itself is the url and is remembered for removal.
    void SetUp() override {
        if (GetParam() == "postgresql") {
            if (!postgres().available()) {
                GTEST_SKIP() << "PostgreSQL: " << postgres().reason();
            }
            static std::atomic<int> counter{0};
            url_ = postgres().createDatabase("suite" + std::to_string(counter++));
        } else {
            url_ = tempSqliteFile();
            sqliteFile_ = url_;
        }
        store_ = openStorage(url_);
    }
    // The store is released first so its file is closed before it and the -wal and -shm side files
    // are deleted. sqliteFile_ stays empty for postgresql, so nothing is removed there.
    void TearDown() override {
        store_.reset();
        if (!sqliteFile_.empty()) {
            for (const char* suffix : {"", "-wal", "-shm"}) {
                std::filesystem::remove(sqliteFile_ + suffix);
            }
        }
    }

    std::string url_;
    std::string sqliteFile_;
    std::unique_ptr<Storage> store_;
};

// A second insert with an existing id returns false and leaves the first key hash in place.
TEST_P(StorageSuite, DevicesAreUniqueAndKeepTheirKeyHash) {
    EXPECT_TRUE(store_->insertDevice("123456789", "hash-a", 1));
    EXPECT_FALSE(store_->insertDevice("123456789", "hash-b", 2));
    EXPECT_EQ(store_->deviceKeyHash("123456789"), "hash-a");
    EXPECT_EQ(store_->deviceKeyHash("987654321"), std::nullopt);
    // Text that looks like SQL is only data.
    EXPECT_TRUE(store_->insertDevice("1'; DROP TABLE devices; --", "h", 3));
    EXPECT_EQ(store_->deviceKeyHash("1'; DROP TABLE devices; --"), "h");
    EXPECT_EQ(store_->deviceKeyHash("123456789"), "hash-a");
}

TEST_P(StorageSuite, UsersAreUniqueByAddressAndCanBeVerified) {
    const auto id = store_->createUser("a@example.org", "argon-hash", false, 10);
    ASSERT_TRUE(id);
    EXPECT_FALSE(store_->createUser("a@example.org", "other", true, 11));
    auto user = store_->findUserByEmail("a@example.org");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id, *id);
    EXPECT_EQ(user->passwordHash, "argon-hash");
    EXPECT_FALSE(user->verified);
    EXPECT_TRUE(store_->markVerified("a@example.org"));
    EXPECT_TRUE(store_->findUserById(*id)->verified);
    EXPECT_FALSE(store_->markVerified("nobody@example.org"));
    EXPECT_FALSE(store_->findUserByEmail("nobody@example.org"));
}

// A token is valid only before its expiry time: tok-1 (100) is valid at 99 but not at 100.
// deleteExpiredTokens(150) removes tok-1 and keeps tok-2 (200). Deleting the user then removes
// tok-2 as well.
TEST_P(StorageSuite, TokensExpireAndDieWithTheirUser) {
    const auto id = *store_->createUser("t@example.org", "h", true, 0);
    store_->insertToken("tok-1", id, 100);
    store_->insertToken("tok-2", id, 200);
    EXPECT_EQ(store_->userForToken("tok-1", 99), id);
    EXPECT_EQ(store_->userForToken("tok-1", 100), std::nullopt);
    store_->deleteExpiredTokens(150);
    EXPECT_EQ(store_->userForToken("tok-1", 0), std::nullopt);
    EXPECT_EQ(store_->userForToken("tok-2", 150), id);
    store_->deleteUser(id);
    EXPECT_EQ(store_->userForToken("tok-2", 150), std::nullopt);
}

// listBook returns only the owner's entries, the first added first. Deleting another user's entry
// fails and keeps it, and a second delete fails. The last argument is a per-user cap, here 3, and
// an unknown user id is refused.
TEST_P(StorageSuite, BookEntriesAreIsolatedAndLimited) {
    const auto alice = *store_->createUser("alice@example.org", "h", true, 0);
    const auto bob = *store_->createUser("bob@example.org", "h", true, 0);
    const auto first = store_->addBookEntry(alice, "111111111", "Office", 3);
    ASSERT_TRUE(first);
    ASSERT_TRUE(store_->addBookEntry(alice, "222222222", "", 3));
    ASSERT_TRUE(store_->addBookEntry(bob, "333333333", "Bob", 3));
    const auto book = store_->listBook(alice);
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0].id, *first);
    EXPECT_EQ(book[0].deviceId, "111111111");
    EXPECT_EQ(book[0].name, "Office");
    EXPECT_EQ(book[1].name, "");

    EXPECT_FALSE(store_->deleteBookEntry(bob, *first));
    EXPECT_EQ(store_->listBook(alice).size(), 2u);
    EXPECT_TRUE(store_->deleteBookEntry(alice, *first));
    EXPECT_FALSE(store_->deleteBookEntry(alice, *first));

    ASSERT_TRUE(store_->addBookEntry(alice, "4", "x", 3));
    ASSERT_TRUE(store_->addBookEntry(alice, "5", "y", 3));
    EXPECT_FALSE(store_->addBookEntry(alice, "6", "z", 3)) << "limit of 3 entries";
    EXPECT_FALSE(store_->addBookEntry(424242, "7", "ghost", 3)) << "no such account";
}

// Four threads each try 10 adds, 40 in all, against a cap of 15. Device ids t*100+i are all
// distinct (0..9, 100..109, ...), so only the cap can refuse an add, and exactly 15 must succeed
// even under concurrency.
TEST_P(StorageSuite, ConcurrentAddsRespectTheLimit) {
    const auto user = *store_->createUser("c@example.org", "h", true, 0);
    std::atomic<int> added{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                if (store_->addBookEntry(user, std::to_string(t * 100 + i), "n", 15)) {
                    ++added;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(added.load(), 15);
    EXPECT_EQ(store_->listBook(user).size(), 15u);
}

// sharedSecret keeps the value given on the first call for a name and returns that one afterwards,
// so the call with "second" still yields "first". Feedback is accepted both with a user and
// without one.
TEST_P(StorageSuite, FeedbackAndSharedSecrets) {
    const auto user = *store_->createUser("f@example.org", "h", true, 0);
    store_->insertFeedback(user, "bug", "it crashed", 5);
    store_->insertFeedback(std::nullopt, "idea", "dark mode", 6);
    EXPECT_EQ(store_->sharedSecret("link", "first"), "first");
    EXPECT_EQ(store_->sharedSecret("link", "second"), "first");
}

// Reopening the same url must find the earlier row, and opening an existing schema must not fail.
TEST_P(StorageSuite, ReopeningKeepsDataAndSchema) {
    ASSERT_TRUE(store_->insertDevice("555555555", "k", 1));
    store_.reset();
    store_ = openStorage(url_);
    EXPECT_EQ(store_->deviceKeyHash("555555555"), "k");
}

// The name generator uses the parameter as the test name suffix, so results read .../sqlite and
// .../postgresql.
INSTANTIATE_TEST_SUITE_P(Backends, StorageSuite, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// A postgresql url pointing at port 1, and a sqlite path whose folder does not exist, must both
// throw StorageError instead of returning a store.
TEST(StorageOpen, UnreachableDatabaseFailsClearly) {
    EXPECT_THROW(openStorage("postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"), StorageError);
    EXPECT_THROW(openStorage("/nonexistent-folder/sub/corvane.db"), StorageError);
}

}  // namespace
}  // namespace corvane
