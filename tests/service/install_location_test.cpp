// Where "install" accepts the service's binary: only where no one but root
// can replace it or a folder above it.
#include "service/install_location.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// <tmp>/corvane-svc-XXXXXX (top) / opt / bin / qx-host-svc
struct LocationCase {
    const char* name;
    const char* changed;  // "binary", "bin", "opt" or "top"
    mode_t mode;
    uid_t owner;
    gid_t group;
    const char* refused;  // the path named in the refusal; empty: accepted
};

class InstallLocationTest : public ::testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to own the folders as an installation does";
        }
        fs::create_directories(dir.path() / "opt" / "bin");
        std::ofstream(binary()) << "#!/bin/sh\n";
        for (const fs::path& path : {dir.path(), dir.path() / "opt", dir.path() / "opt" / "bin", binary()}) {
            ::chmod(path.c_str(), 0755);
        }
    }
    fs::path binary() const { return dir.path() / "opt" / "bin" / "qx-host-svc"; }
    fs::path named(const std::string& which) const {
        if (which == "binary") {
            return binary();
        }
        if (which == "bin") {
            return dir.path() / "opt" / "bin";
        }
        return which == "opt" ? dir.path() / "opt" : dir.path();
    }

    test::TempDir dir;
};

TEST_P(InstallLocationTest, RefusesWhatOthersCanChange) {
    const LocationCase& c = GetParam();
    const fs::path changed = named(c.changed);
    ASSERT_EQ(::chown(changed.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(changed.c_str(), c.mode), 0);
    const std::string verdict = unsafeInstallLocation(binary());
    if (*c.refused == '\0') {
        EXPECT_EQ(verdict, "");
    } else {
        EXPECT_EQ(verdict.rfind(named(c.refused).string() + ": ", 0), 0u) << verdict;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallLocationTest,
    ::testing::Values(
        LocationCase{"RootOnly", "binary", 0755, 0, 0, ""},
        LocationCase{"GroupRootMayWrite", "bin", 0775, 0, 0, ""},
        LocationCase{"BinaryWritableByAll", "binary", 0757, 0, 0, "binary"},
        LocationCase{"BinaryOfAUser", "binary", 0755, 12345, 0, "binary"},
        LocationCase{"BinaryWritableByAGroup", "binary", 0775, 0, 12345, "binary"},
        LocationCase{"OwnFolderWritableByAll", "bin", 0777, 0, 0, "bin"},
        // Sticky or not, others could add files beside the binary.
        LocationCase{"OwnFolderStickyAndOpen", "bin", 01777, 0, 0, "bin"},
        LocationCase{"UpperFolderOfAUser", "opt", 0755, 12345, 0, "opt"},
        LocationCase{"UpperFolderWritableByAll", "top", 0777, 0, 0, "top"},
        // Like /tmp: others cannot move the root-owned folder inside.
        LocationCase{"UpperFolderStickyOverRootFolder", "top", 01777, 0, 0, ""}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(InstallLocation, AMissingBinaryIsRefused) {
    EXPECT_NE(unsafeInstallLocation("/nonexistent/qx-host-svc"), "");
}

}  // namespace
}  // namespace corvane
