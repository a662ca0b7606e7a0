/*
 * Checks AppLog: how formatLine writes a local timestamp, and how init and write create the
 * Corvane folder, keep the file at or under kMaxBytes and fall back when the folder cannot be
 * made. The fixture prefills the log file under a temporary documents folder before init runs,
 * because init applies the size rule to whatever file it finds.
 */
#include "app/core/app_log.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/app/test_dirs.h"

namespace corvane {
namespace {

// Builds a microsecond timestamp from local wall-clock parts, so the expected text holds in any
// time zone.
qint64 localMicros(int y, int mo, int d, int h, int mi, int s, int ms, int us) {
    const QDateTime local(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    return local.toMSecsSinceEpoch() * 1000 + us;
}

TEST(AppLogFormat, LocalIsoTimeWithMicrosecondsOnlyWhenNotZero) {
    // With zero microseconds only the three millisecond digits appear: 42 ms gives ".042".
    EXPECT_EQ(AppLog::formatLine(localMicros(2026, 3, 7, 9, 5, 1, 42, 0), "Окно: свёрнуто"),
              QByteArray("[2026-03-07T09:05:01.042] Окно: свёрнуто\n"));
    // 999 ms plus 7 µs gives six digits: ".999007".
    EXPECT_EQ(AppLog::formatLine(localMicros(2026, 12, 31, 23, 59, 59, 999, 7), "x"),
              QByteArray("[2026-12-31T23:59:59.999007] x\n"));
    // An empty message still gets the space after the bracket and the newline.
    EXPECT_EQ(AppLog::formatLine(localMicros(2026, 1, 1, 0, 0, 0, 0, 500), ""),
              QByteArray("[2026-01-01T00:00:00.000500] \n"));
}

class AppLogTest : public ::testing::Test {
protected:
    QString logFile() const { return docs_.path() + "/Corvane/corvane.log"; }
    void prefill(qint64 bytes) {
        QDir().mkpath(docs_.path() + "/Corvane");
        test::writeAll(logFile(), QByteArray(bytes, 'a'));
    }

    QTemporaryDir docs_;
};

TEST_F(AppLogTest, CreatesTheFolderAndAppendsLines) {
    AppLog log;
    log.init(docs_.path() + "/deeper");
    EXPECT_EQ(log.path(), docs_.path() + "/deeper/Corvane/corvane.log");
    log.write("первая");
    log.write("second");
    const QList<QByteArray> lines = test::readAll(log.path()).split('\n');
    // Two lines plus the empty piece after the last newline.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("[20")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("] первая"));
    EXPECT_TRUE(lines[1].endsWith("] second"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(AppLogTest, KeepsAFileOfExactlyTheLimitAtStart) {
    prefill(AppLog::kMaxBytes);
    AppLog log;
    log.init(docs_.path());
    EXPECT_EQ(QFile(logFile()).size(), AppLog::kMaxBytes);
    // A file of exactly kMaxBytes is kept as it is, not cut.
    EXPECT_TRUE(test::readAll(logFile()).startsWith(QByteArray(1000, 'a')));
}

TEST_F(AppLogTest, EmptiesAFileOneByteOverTheLimit) {
    prefill(AppLog::kMaxBytes + 1);
    AppLog log;
    log.init(docs_.path());
    EXPECT_EQ(QFile(logFile()).size(), 0);
    log.write("fresh");
    EXPECT_TRUE(test::readAll(logFile()).endsWith("] fresh\n"));
}

TEST_F(AppLogTest, NeverGrowsPastTheLimitWhileRunning) {
    // Room for one line of 34 to 37 bytes, not for two.
    prefill(AppLog::kMaxBytes - 40);
    AppLog log;
    log.init(docs_.path());
    log.write("fits");
    EXPECT_TRUE(test::readAll(logFile()).startsWith("aaaa"));
    EXPECT_LE(QFile(logFile()).size(), AppLog::kMaxBytes);
    // A second line would go past kMaxBytes, so the file is emptied first and none of the
    // prefilled 'a' bytes remain.
    log.write("over");
    const QByteArray text = test::readAll(logFile());
    EXPECT_FALSE(text.contains('a'));
    EXPECT_TRUE(text.endsWith("] over\n")) << text.left(200).toStdString();
}

TEST_F(AppLogTest, UnwritableDocumentsFolderMakesWritesNoOps) {
    // A file where the folder should be stops even root from creating it.
    const QString blocked = docs_.path() + "/blocked";
    test::writeAll(blocked, "not a folder");
    AppLog log;
    log.init(blocked);
    // When init fails, path() returns a fixed message instead of a path.
    EXPECT_EQ(log.path(), "лог недоступен");
    log.write("lost");
    EXPECT_EQ(test::readAll(blocked), "not a folder");
}

}  // namespace
}  // namespace corvane
