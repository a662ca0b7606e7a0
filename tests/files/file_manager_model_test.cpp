// The file manager's number formats, pane selection and upload job lists.
#include "app/core/i18n.h"
#include "app/screens/file_manager_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace corvane::file_manager {
namespace {

// A space and the translated unit for key, so the expected texts hold in whatever language is
// active.
QString unit(const char* key) { return QLatin1Char(' ') + corvane::tr(QLatin1String(key)); }

// A unit changes only at an exact power of 1024: 1048575 bytes rounds to 1024.0 KB, not 1.0 MB; KB
// and MB show one decimal, GB two, bytes none.
TEST(FileManagerFormats, SizesAndSpeeds) {
    const struct {
        qint64 bytes;
        QString size;
    } sizes[] = {
        {0, "0" + unit("u_b")},
        {1023, "1023" + unit("u_b")},
        {1024, "1.0" + unit("u_kb")},
        {1536, "1.5" + unit("u_kb")},
        {1048575, "1024.0" + unit("u_kb")},
        {1048576, "1.0" + unit("u_mb")},
        {1073741823, "1024.0" + unit("u_mb")},
        {1073741824, "1.00" + unit("u_gb")},
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(fmtSize(c.bytes), c.size) << c.bytes;
    }
    // Speeds start at whole KB/s: 1 B/s prints 0 KB/s, 1048575 prints 1024 KB/s, exactly 1048576
    // prints 1.0 MB/s, and 0 prints nothing.
    const struct {
        qint64 speed;
        QString text;
    } speeds[] = {
        {0, ""},
        {1, "0" + unit("u_kbs")},
        {1048575, "1024" + unit("u_kbs")},
        {1048576, "1.0" + unit("u_mbs")},
    };
    for (const auto& c : speeds) {
        EXPECT_EQ(fmtSpeed(c.speed), c.text) << c.speed;
    }
}

TEST(FileManagerSelection, ShiftExtendsFromTheAnchorControlToggles) {
    PaneSelection s;
    // With no anchor yet, a Shift click selects just that row and leaves no anchor; the second
    // argument is the listing's row count.
    s.click(3, 10, true, false);
    EXPECT_EQ(s.rows(), QList<int>{3});
    EXPECT_FALSE(s.anchor());

    // A plain click anchors at 2: Shift on 5 then selects 2 to 5, and Shift on 1 replaces that
    // with 1 to 2, the anchor unmoved.
    s.click(2, 10, false, false);
    s.click(5, 10, true, false);
    EXPECT_EQ(s.rows(), (QList<int>{2, 3, 4, 5}));
    s.click(1, 10, true, false);
    EXPECT_EQ(s.rows(), (QList<int>{1, 2}));
    EXPECT_EQ(s.anchor(), 2);

    // Control adds row 7, then removes row 2, and neither click moves the anchor.
    s.click(7, 10, false, true);
    EXPECT_EQ(s.rows(), (QList<int>{1, 2, 7}));
    s.click(2, 10, false, true);
    EXPECT_EQ(s.rows(), (QList<int>{1, 7}));
    EXPECT_EQ(s.anchor(), 2);

    // An anchor beyond the rows of a new listing selects just the row.
    s.click(1, 2, true, false);
    EXPECT_EQ(s.rows(), QList<int>{1});
}

TEST(FileManagerJobs, UploadOfAFolderTreeListsItsFilesOnly) {
    QTemporaryDir dir;
    const auto write = [&](const QString& relative, int bytes) {
        QDir().mkpath(QFileInfo(dir.filePath(relative)).path());
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    write("photos/2024/a.jpg", 3);
    write("photos/b.jpg", 5);
    QDir().mkpath(dir.filePath("photos/empty"));

    // The folder's own size 0 is unused and the empty folder yields no job; each file gets its
    // real size, a label under the listed folder and a dest of base, '/', label.
    const CollectedJobs folder = collectUpload(FsEntry{"photos", true, 0}, dir.path(), "C:\\backup");
    ASSERT_FALSE(folder.error);
    ASSERT_EQ(folder.jobs.size(), 2);
    EXPECT_EQ(folder.jobs[0].label, "photos/2024/a.jpg");
    EXPECT_EQ(folder.jobs[0].dest, "C:\\backup/photos/2024/a.jpg");
    EXPECT_EQ(folder.jobs[0].source, QDir::toNativeSeparators(dir.filePath("photos/2024/a.jpg")));
    EXPECT_EQ(folder.jobs[0].size, 3);
    EXPECT_EQ(folder.jobs[1].label, "photos/b.jpg");

    const CollectedJobs file = collectUpload(FsEntry{"b.jpg", false, 5}, dir.filePath("photos"), "/srv");
    ASSERT_EQ(file.jobs.size(), 1);
    EXPECT_EQ(file.jobs[0].source, dir.filePath("photos/b.jpg"));
    EXPECT_EQ(file.jobs[0].dest, "/srv/b.jpg");

    EXPECT_TRUE(collectUpload(FsEntry{"gone", true, 0}, dir.path(), "/srv").error);
}

}  // namespace
}  // namespace corvane::file_manager
