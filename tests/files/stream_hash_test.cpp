// The transfer's SHA-256 on its worker thread: bytes are hashed in the order
// they were added, a digest in the middle leaves the hash going on, a file's
// prefix continues with the bytes that follow it, and a hash dropped while it
// reads a file settles its task instead of leaving it waiting.
#include "tests/webrtc/wait_task.h"

#include "app/session/stream_hash.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace corvane {
namespace {

using rtc::test::waitTask;

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(11);
    for (char& c : bytes) {
        c = static_cast<char>(generator.generate());
    }
    return bytes;
}

TEST(StreamHash, DigestsEverythingAddedInOrderAndGoesOn) {
    const QByteArray data = randomBytes(3 * 1024 * 1024 + 5);
    // Split points; a digest is taken after each part.
    const std::vector<std::vector<qint64>> splits{
        {},
        {0, 0},
        {1, 64 * 1024, 3},
        {2 * 1024 * 1024},
        {64 * 1024, 64 * 1024, 64 * 1024, 1},
    };
    for (const auto& parts : splits) {
        StreamHash hash;
        qint64 at = 0;
        for (const qint64 size : parts) {
            hash.add(data.mid(at, size));
            at += size;
            const auto middle = waitTask(hash.digest());
            ASSERT_TRUE(middle.has_value());
            EXPECT_EQ(*middle, sha256(data.left(at))) << "after " << at << " bytes";
        }
        hash.add(data.mid(at));
        const auto whole = waitTask(hash.digest());
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(*whole, sha256(data)) << parts.size() << " parts";
    }
}

TEST(StreamHash, FilePrefixContinuesWithTheBytesThatFollow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("partial.bin"));
    // Longer than one read step of the worker.
    const QByteArray data = randomBytes(9 * 1024 * 1024 + 7);
    const qint64 prefix = 5 * 1024 * 1024 + 3;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data.left(prefix));
    file.close();

    StreamHash hash;
    const auto ofPrefix = waitTask(hash.addFilePrefix(path, prefix));
    ASSERT_TRUE(ofPrefix.has_value() && ofPrefix->has_value());
    EXPECT_EQ(**ofPrefix, sha256(data.left(prefix)));
    hash.add(data.mid(prefix));
    const auto whole = waitTask(hash.digest());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, sha256(data));

    // A file shorter than asked, or none at all, gives no digest.
    for (const auto& [name, bytes] : {std::pair{path, prefix + 1}, std::pair{dir.filePath(QStringLiteral("none")), qint64{1}}}) {
        StreamHash other;
        const auto missing = waitTask(other.addFilePrefix(name, bytes));
        ASSERT_TRUE(missing.has_value());
        EXPECT_FALSE(missing->has_value()) << name.toStdString();
    }
}

TEST(StreamHash, DroppedWhileReadingSettlesItsTask) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block = randomBytes(4 * 1024 * 1024);
    for (int i = 0; i < 16; ++i) {
        file.write(block);
    }
    file.close();

    auto hash = std::make_unique<StreamHash>();
    QCoro::Task<std::optional<QByteArray>> reading = hash->addFilePrefix(path, file.size());
    QCoro::Task<QByteArray> digest = hash->digest();
    hash.reset();
    // Whatever the worker had done by then, both tasks end.
    EXPECT_TRUE(waitTask(std::move(reading)).has_value());
    EXPECT_TRUE(waitTask(std::move(digest)).has_value());
}

}  // namespace
}  // namespace corvane
