// The Linux protector without a Secret Service: a per-installation key file
// and secretbox. The keyring path is taken only when a session bus is known;
// these tests run without one.
#include "platform/secrets/secret_protector.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class SecretProtectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        char pattern[] = "/tmp/corvane-secrets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string dir(const std::string& name) {
        const fs::path path = root_ / name;
        fs::create_directories(path);
        return path.string();
    }

    fs::path root_;
};

TEST_F(SecretProtectorTest, RoundTripsThroughAPrivateKeyFile) {
    const std::string data = dir("a");
    auto protector = makeSecretProtector(data);
    ASSERT_EQ(protector->method(), "keyfile");
    const auto sealed = protector->protect("hunter2 ünïcødé");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find("hunter2"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat((fs::path(data) / "secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // A later run opens it with the key file it finds.
    auto opener = makeSecretProtectorFor("keyfile", data);
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->unprotect(*sealed), "hunter2 ünïcødé");
    // Each seal uses a fresh nonce.
    EXPECT_NE(protector->protect("hunter2 ünïcødé"), sealed);
}

TEST_F(SecretProtectorTest, RefusesDamagedForeignOrUnknownSecrets) {
    const std::string a = dir("a");
    const auto sealed = makeSecretProtector(a)->protect("secret");
    ASSERT_TRUE(sealed);

    std::string flipped = *sealed;
    flipped[flipped.size() - 1] ^= 0x01;
    auto opener = makeSecretProtectorFor("keyfile", a);
    EXPECT_FALSE(opener->unprotect(flipped));
    EXPECT_FALSE(opener->unprotect(sealed->substr(0, 10)));
    EXPECT_FALSE(opener->unprotect(""));

    // Another installation has its own key.
    EXPECT_FALSE(makeSecretProtectorFor("keyfile", dir("b"))->unprotect(*sealed));
    // No Secret Service here, so its secrets cannot be opened.
    EXPECT_FALSE(makeSecretProtectorFor("keyring", a)->unprotect(*sealed));
    EXPECT_EQ(makeSecretProtectorFor("dpapi", a), nullptr);
}

TEST_F(SecretProtectorTest, TightensALooseKeyFileAndNeverReplacesABadOne) {
    const std::string data = dir("a");
    const auto sealed = makeSecretProtector(data)->protect("secret");
    const fs::path key = fs::path(data) / "secret.key";
    chmod(key.c_str(), 0644);
    EXPECT_EQ(makeSecretProtectorFor("keyfile", data)->unprotect(*sealed), "secret");
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A truncated key is unusable, and it is not silently swapped for a new one.
    fs::resize_file(key, 5);
    EXPECT_FALSE(makeSecretProtector(data)->protect("x"));
    EXPECT_EQ(fs::file_size(key), 5u);
}

TEST_F(SecretProtectorTest, CannotProtectWithoutAUsableDataFolder) {
    const fs::path file = root_ / "not-a-folder";
    std::ofstream(file) << "x";
    EXPECT_FALSE(makeSecretProtector(file.string())->protect("secret"));
}

}  // namespace
}  // namespace corvane
