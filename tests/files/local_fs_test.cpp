// The local listing record and the path helpers of the file manager, with
// paths of both separator styles and a real temporary folder.
#include "app/host/local_fs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace corvane {
namespace {

// Tests the file manager's path helpers and its listing record against tables of Windows-style and
// POSIX-style paths. parentPath, joinPath and sepOf are checked case by case. listLocalFs is run
// on a real temporary folder, on a missing folder and with no path at all. readListing gets a
// hand-built record with wrongly typed values, which pins how it coerces them. The `none` constant
// stands for an absent path or parent in the case tables.
const std::optional<QString> none;

// Trailing separators are ignored, so "C:\Users\" and "C:\Users" both give "C:\". Roots have no
// parent: "C:\", a bare "C:", a lower-case drive and "/". A name without separators, an empty
// string and nullopt also have none. A share path gives its server, "\\server".
TEST(LocalFsPaths, ParentOfBothSeparatorStyles) {
    const struct {
        std::optional<QString> path;
        std::optional<QString> parent;
    } cases[] = {
        {QStringLiteral("C:\\Users\\me"), QStringLiteral("C:\\Users")},
        {QStringLiteral("C:\\Users"), QStringLiteral("C:\\")},
        {QStringLiteral("C:\\Users\\"), QStringLiteral("C:\\")},
        {QStringLiteral("C:\\"), none},
        {QStringLiteral("C:"), none},
        {QStringLiteral("d:\\"), none},
        {QStringLiteral("\\\\server\\share"), QStringLiteral("\\\\server")},
        {QStringLiteral("/home/me"), QStringLiteral("/home")},
        {QStringLiteral("/home/me/"), QStringLiteral("/home")},
        {QStringLiteral("/home"), QStringLiteral("/")},
        {QStringLiteral("/"), none},
        {QStringLiteral("name"), none},
        {QString(), none},
        {none, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parentPath(c.path), c.parent) << c.path.value_or("<none>").toStdString();
    }
}

// joinPath adds a separator only when dir does not already end in one, so "/srv/" and "/srv" both
// give "/srv/x". The separator it adds comes from the directory's style.
TEST(LocalFsPaths, JoinAndSeparator) {
    const struct {
        const char* dir;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:\\", "x", "C:\\x"},
        {"C:\\data", "x", "C:\\data\\x"},
        {"/srv", "x", "/srv/x"},
        {"/srv/", "x", "/srv/x"},
        {"/", "x", "/x"},
        // A Windows path that ends in "/" keeps it: no doubled separator.
        {"C:\\data/", "x", "C:\\data/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(QString::fromUtf8(c.dir), QString::fromUtf8(c.name)), QString::fromUtf8(c.joined)) << c.dir;
    }
    // A path holding a backslash gives "\" even when it also holds "/". Any other path, including
    // one without separators, gives "/".
    EXPECT_EQ(sepOf(QStringLiteral("C:\\a/b")), QStringLiteral("\\"));
    EXPECT_EQ(sepOf(QStringLiteral("/a/b")), QStringLiteral("/"));
    EXPECT_EQ(sepOf(QStringLiteral("plain")), QStringLiteral("/"));
}

// Collects each row's "n" in record order. A missing "entries" key reads as an empty array, so the
// result is then empty.
QStringList names(const QJsonObject& record) {
    QStringList out;
    for (const QJsonValue& row : record.value("entries").toArray()) {
        out << row.toObject().value("n").toString();
    }
    return out;
}

// The folder holds b.txt with 5 bytes, an empty a.txt and the folders A, z and B. The expected
// order puts all folders before all files and sorts each group by name. Folders report "d" true
// and size 0, and b.txt reports its 5 bytes.
TEST(LocalFsListing, FolderShapeSortsFoldersFirstThenByLowerCaseName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile b(dir.filePath("b.txt"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("12345");
    b.close();
    QFile a(dir.filePath("a.txt"));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("A"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("z"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("B"));

    const QJsonObject record = listLocalFs(dir.path());
    EXPECT_EQ(record.value("path").toString(), dir.path());
    // A real folder's record has no drives, no error and no home key; those belong to the other
    // two shapes.
    EXPECT_EQ(record.value("drives").toArray().size(), 0);
    EXPECT_FALSE(record.contains("error"));
    EXPECT_FALSE(record.contains("home"));
    EXPECT_EQ(names(record), (QStringList{"A", "B", "z", "a.txt", "b.txt"}));
    const QJsonArray rows = record.value("entries").toArray();
    EXPECT_EQ(rows[0].toObject().value("d"), QJsonValue(true));
    EXPECT_EQ(rows[0].toObject().value("s").toInteger(), 0);
    EXPECT_EQ(rows[4].toObject().value("d"), QJsonValue(false));
    EXPECT_EQ(rows[4].toObject().value("s").toInteger(), 5);
}

// Only the temporary folder exists; "gone" inside it is never created. The record still echoes the
// asked path, alongside empty entries and drives and a non-empty error text.
TEST(LocalFsListing, MissingFolderIsTheFailureShape) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("gone");
    const QJsonObject record = listLocalFs(missing);
    EXPECT_EQ(record.value("path").toString(), missing);
    EXPECT_TRUE(record.value("entries").toArray().isEmpty());
    EXPECT_TRUE(record.value("drives").toArray().isEmpty());
    EXPECT_FALSE(record.value("error").toString().isEmpty());
}

// Both nullopt and an empty string count as no path. Then the record has a null path and no
// entries. Home comes from HOME while USERPROFILE is unset, and drives start with "/".
TEST(LocalFsListing, NoPathListsDrivesAndHome) {
    qputenv("HOME", "/home/tester");
    qunsetenv("USERPROFILE");
    for (const std::optional<QString>& path : {none, std::optional<QString>(QString())}) {
        const QJsonObject record = listLocalFs(path);
        EXPECT_TRUE(record.value("path").isNull());
        EXPECT_TRUE(record.value("entries").toArray().isEmpty());
        EXPECT_EQ(record.value("home").toString(), QStringLiteral("/home/tester"));
        const QJsonArray drives = record.value("drives").toArray();
        ASSERT_FALSE(drives.isEmpty());
        EXPECT_EQ(drives.first().toString(), QStringLiteral("/"));
    }
    // Once USERPROFILE is set, localHome prefers it over HOME. It is unset again so later tests
    // see the same environment.
    qputenv("USERPROFILE", "C:\\Users\\tester");
    EXPECT_EQ(localHome(), QStringLiteral("C:\\Users\\tester"));
    qunsetenv("USERPROFILE");
}

// The null path reads as an empty optional, and the number 5 in drives becomes the string "5".
// "d":"yes" is not true, so that row is not a folder. The size 12.9 is truncated to 12, while a
// missing or non-numeric size gives 0. The non-object row 7 still counts, which makes 4 entries.
TEST(LocalFsListing, ReaderIsLenient) {
    const QJsonObject record{
        {"path", QJsonValue::Null},
        {"drives", QJsonArray{"C:\\", 5}},
        {"entries", QJsonArray{QJsonObject{{"n", "a"}, {"d", "yes"}, {"s", 12.9}}, QJsonObject{{"n", "b"}, {"d", true}},
                               QJsonObject{{"n", "c"}, {"s", "big"}}, 7}},
    };
    const FsListing listing = readListing(record);
    EXPECT_FALSE(listing.path);
    EXPECT_EQ(listing.drives, (QStringList{"C:\\", "5"}));
    ASSERT_EQ(listing.entries.size(), 4);
    EXPECT_FALSE(listing.entries[0].isDir);
    EXPECT_EQ(listing.entries[0].size, 12);
    EXPECT_TRUE(listing.entries[1].isDir);
    EXPECT_EQ(listing.entries[1].size, 0);
    EXPECT_EQ(listing.entries[2].size, 0);
    EXPECT_EQ(readListing(QJsonObject{}).entries.size(), 0);
}

}  // namespace
}  // namespace corvane
