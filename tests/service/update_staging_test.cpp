// Taking over an update folder before it runs with administrator rights: a
// faithful copy into a fresh private folder, and no link followed anywhere.
#include "service/update_staging.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so the nested paths below can each be written in one
// call.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An update folder as the application leaves it: the script, the archive and
// the unpacked files in nested folders.
struct UpdateFolder {
    test::TempDir temp;
    fs::path update = temp.path() / "corvane_update_ab12";
    fs::path parent = temp.path() / "protected";

    UpdateFolder() {
        // Lays out the eight entries the first test counts: update.bat, update.zip, extract,
        // extract/Corvane, Corvane.exe, plugins, plugins/empty.dll and the empty folder.
        writeFile(update / "update.bat", "@echo off\r\n");
        writeFile(update / "update.zip", std::string(200 * 1024, 'z'));
        writeFile(update / "extract/Corvane/Corvane.exe", "exe");
        writeFile(update / "extract/Corvane/plugins/empty.dll", "");
        fs::create_directories(update / "extract/Corvane/empty folder");
        fs::create_directories(parent);
    }
};

// Lists every entry under root as its relative path paired with the file's contents or a marker,
// sorted so that two trees compare regardless of iteration order. The iterator does not descend
// into linked folders, and links are tested first because is_directory and is_regular_file look
// through them.
std::vector<std::pair<std::string, std::string>> listing(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        entries.emplace_back(name, entry.is_symlink()        ? "<link>"
                                   : entry.is_directory()    ? "<folder>"
                                   : entry.is_regular_file() ? test::readFile(entry.path())
                                                             : "<other>");
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(UpdateStaging, CopiesTheTreeIntoAFreshPrivateFolderAndRemovesTheSource) {
    UpdateFolder folder;
    const auto expected = listing(folder.update);
    ASSERT_EQ(expected.size(), 8u);

    const StagedUpdate staged = stageUpdateFolder(folder.update, folder.parent);
    ASSERT_EQ(staged.error, "");
    EXPECT_EQ(staged.folder.parent_path(), folder.parent);
    EXPECT_EQ(listing(staged.folder), expected);
    // The staged folder must be private to the running user: its mode must be exactly 0700 and its
    // owner this uid.
    struct stat info {};
    ASSERT_EQ(::stat(staged.folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_FALSE(fs::exists(folder.update));

    // A second hand-over never reuses the first one's folder.
    UpdateFolder again;
    const StagedUpdate second = stageUpdateFolder(again.update, folder.parent);
    ASSERT_EQ(second.error, "");
    EXPECT_NE(second.folder, staged.folder);
}

TEST(UpdateStaging, RefusesLinksAndOtherEntriesWithoutFollowingThem) {
    struct Case {
        const char* what;
        std::function<void(const UpdateFolder&)> plant;
    };
    // Each case plants one entry that staging must refuse, in a fresh UpdateFolder; the whole
    // temporary folder is snapshotted, so link targets outside the update folder are compared as
    // well.
    const Case cases[] = {
        {"a link to a file replaces the script",
         [](const UpdateFolder& f) {
             fs::remove(f.update / "update.bat");
             writeFile(f.temp.path() / "elsewhere.bat", "secret");
             fs::create_symlink(f.temp.path() / "elsewhere.bat", f.update / "update.bat");
         }},
        {"a link to a folder deep inside",
         [](const UpdateFolder& f) {
             fs::create_directory_symlink(f.temp.path(), f.update / "extract/Corvane/plugins/up");
         }},
        {"a dangling link",
         [](const UpdateFolder& f) {
             fs::create_symlink(f.temp.path() / "nothing", f.update / "extract/x");
         }},
        {"a second name of a file",
         [](const UpdateFolder& f) {
             writeFile(f.temp.path() / "other.txt", "other");
             fs::create_hard_link(f.temp.path() / "other.txt",
                                  f.update / "extract/Corvane/other.txt");
         }},
        {"a FIFO",
         [](const UpdateFolder& f) { ASSERT_EQ(::mkfifo((f.update / "pipe").c_str(), 0600), 0); }},
        {"the update folder itself is a link",
         [](const UpdateFolder& f) {
             // The real tree is moved aside and a folder link takes its old name, so the path
             // handed to staging is itself a link.
             fs::rename(f.update, f.temp.path() / "real");
             fs::create_directory_symlink(f.temp.path() / "real", f.update);
         }},
    };
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        UpdateFolder folder;
        plant(folder);
        const auto before = listing(folder.temp.path());

        const StagedUpdate staged = stageUpdateFolder(folder.update, folder.parent);
        EXPECT_TRUE(staged.folder.empty());
        EXPECT_NE(staged.error.find("refused"), std::string::npos) << staged.error;
        // Nothing staged, and the user's folder (and what its links point
        // to) as it was.
        EXPECT_TRUE(fs::is_empty(folder.parent));
        // The listing marks links as <link> without following them, so the case whose link points
        // back at the temporary folder does not recurse.
        EXPECT_EQ(listing(folder.temp.path()), before);
    }
}

TEST(UpdateStaging, AMissingFolderOrParentStagesNothing) {
    UpdateFolder folder;
    // A missing source and a missing parent must each give an error, leave the parent empty and
    // keep the source's script in place.
    EXPECT_NE(stageUpdateFolder(folder.temp.path() / "missing", folder.parent).error, "");
    EXPECT_NE(stageUpdateFolder(folder.update, folder.temp.path() / "missing").error, "");
    EXPECT_TRUE(fs::is_empty(folder.parent));
    EXPECT_TRUE(fs::exists(folder.update / "update.bat"));
}

}  // namespace
}  // namespace corvane
