// Files between two real sessions on loopback: sending with resume, the
// integrity checks of a resume, cancelling, a session that closes in the
// middle, the controller's operations on the host's folders and their time
// limits, and what a receiver refuses.
#include "tests/session/session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/core/data_paths.h"
#include "webrtc/data_channel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using rtc::test::waitFor;
using rtc::test::waitTask;

// Deterministic bytes for a seed: fillRange writes size/4 whole 32-bit words and the loop fills
// the last 0 to 3 bytes one at a time; for size 10 that is two words, then bytes 8 and 9. Each
// test has its own seed, so different.bin holds other bytes than file.
QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i) {
        bytes[i] = static_cast<char>(generator.generate());
    }
    return bytes;
}

// Truncates so a shorter rewrite leaves no old tail; the ASSERTs only return from this helper, and
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A missing file reads as the text <missing>, which no expected content equals.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The application's folders of this test, shared by both sides of a pair.
class FilesTest : public ::testing::Test {
protected:
    // A root that could not be made stops the test before the variables are set; only the data
    // folder is created here.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("CORVANE_DOCUMENTS_DIR", root.filePath("documents").toUtf8());
        qputenv("CORVANE_DATA_DIR", root.filePath("data").toUtf8());
        QDir().mkpath(root.filePath("data"));
    }
    // Unsets both variables so later tests in the process are not sent to a root that is deleted
    // with this fixture.
    void TearDown() override {
        qunsetenv("CORVANE_DOCUMENTS_DIR");
        qunsetenv("CORVANE_DATA_DIR");
    }
    // Where the host stores received files in these tests: documents/Corvane/Downloads under root.
    QString downloads(const QString& name) const { return root.filePath("documents/Corvane/Downloads/") + name; }
    QString source(const QString& name) const { return root.filePath("source/") + name; }

    // Null when the pair fails to start or to connect, which callers turn into a failed ASSERT.
    static std::unique_ptr<SessionPair> connectedPair(PairOptions options = {}) {
        auto pair = std::make_unique<SessionPair>(options);
        if (!pair->start() || !pair->waitConnected()) {
            return nullptr;
        }
        return pair;
    }

    QTemporaryDir root;
};

// The host's log line for an accepted offer, e.g. big.bin at offset 4000000, with the path in
// native separators as the host writes it.
QString receiveLine(const QString& name, const QString& path, qint64 offset) {
    return QStringLiteral("Приём: %1 -> %2 (с %3 б)").arg(name, QDir::toNativeSeparators(path)).arg(offset);
}

// What the host holds before the controller sends a 10 MB file.
TEST_F(FilesTest, ResumeOnlyWhatTheReceiverReallyHas) {
    const QByteArray file = randomBytes(10'000'000, 1);
    const QByteArray other = randomBytes(4'000'000, 2);
    // Each row: the file already in the host's downloads, the size sent as a prefix of file, and
    // the host's offsets. prefix resumes at 4000000; longer than 10 MB restarts at 0; equal
    // answers 3000000, leaving nothing to send; empty and fresh start at 0.
    const struct {
        const char* name;
        QByteArray existing;  // null: no file
        qint64 size;
        std::vector<qint64> offsets;  // the "rs" answers logged by the host, in order
    } cases[] = {
        {"prefix.bin", file.left(4'000'000), 10'000'000, {4'000'000}},
        // A different file of that length: the sender's hash check restarts it.
        {"different.bin", other, 10'000'000, {4'000'000, 0}},
        {"longer.bin", file + QByteArray("tail"), 10'000'000, {0}},
        {"equal.bin", file.left(3'000'000), 3'000'000, {3'000'000}},
        {"empty.bin", QByteArray(), 0, {0}},
        {"fresh.bin", QByteArray(), 5'000'000, {0}},
    };
    auto pair = connectedPair();
    ASSERT_TRUE(pair);
    // One pair serves all cases in turn; each sends the first size bytes of file, so prefix,
    // longer and equal hold true prefixes of what is sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QByteArray content = file.left(c.size);
        writeFile(source(name), content);
        if (!c.existing.isNull()) {
            writeFile(downloads(name), c.existing);
        }
        // Cleared per case so the collected receive lines belong to this send only.
        pair->hostRecord.log.clear();
        const auto sent = waitTask(pair->controller->sendFile(source(name)), 60000);
        ASSERT_TRUE(sent);
        EXPECT_TRUE(sent->ok()) << sent->error.toStdString();
        // The host's saved line marks its copy as complete; only then is the content compared.
        ASSERT_TRUE(waitFor([&] { return pair->hostRecord.hasLine("Файл сохранён: " + QDir::toNativeSeparators(downloads(name))); }));
        EXPECT_EQ(readFile(downloads(name)), content);
        QStringList offsets;
        for (const QString& line : pair->hostRecord.log) {
            if (line.startsWith("Приём: ")) {
                offsets << line;
            }
        }
        QStringList expected;
        for (qint64 offset : c.offsets) {
            expected << receiveLine(name, downloads(name), offset);
        }
        EXPECT_EQ(offsets, expected);
        // Holds for every case, different.bin included, where the restart at 0 replaces the host's
        // foreign 4000000 bytes.
        EXPECT_FALSE(pair->hostRecord.hasLineStarting("Контрольная сумма не совпала"));
        EXPECT_TRUE(pair->controllerRecord.hasLine("Файл отправлен: " + name));
        // Nothing runs any more on either side.
        EXPECT_FALSE(pair->controller->transferLabel().get());
        EXPECT_FALSE(pair->host->transferLabel().get());
    }
}

TEST_F(FilesTest, CancelKeepsThePartialFileAndTheNextSendResumesIt) {
    const QByteArray content = randomBytes(48 * 1024 * 1024, 3);
    writeFile(source("big.bin"), content);
    auto pair = connectedPair();
    ASSERT_TRUE(pair);

    std::optional<double> shown;
    // The first progress report above 0.1 makes the host cancel; shown keeps later reports from
    // cancelling again.
    const Subscription watch = pair->host->transferProgress().subscribe([&](const std::optional<double>& p) {
        if (p && *p > 0.1 && !shown) {
            shown = p;
            pair->host->cancelTransfer();
        }
    });
    const auto sent = waitTask(pair->controller->sendFile(source("big.bin")), 60000);
    // A cancelled send still resolves ok for the controller; the outcome is read from both logs
    // instead.
    ASSERT_TRUE(sent && sent->ok());
    EXPECT_TRUE(pair->controllerRecord.hasLine("Отправка отменена"));
    EXPECT_TRUE(pair->hostRecord.hasLine("Передача отменена (частичный файл сохранён для докачки)"));
    EXPECT_FALSE(pair->controllerRecord.hasLineStarting("Файл отправлен"));
    // 300 ms lets the host finish with the partial file before its size is measured.
    QTest::qWait(300);
    const qint64 partial = QFileInfo(downloads("big.bin")).size();
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, content.size());
    EXPECT_FALSE(pair->controller->transferLabel().get());

    pair->hostRecord.log.clear();
    const auto resumed = waitTask(pair->controller->sendFile(source("big.bin")), 60000);
    ASSERT_TRUE(resumed && resumed->ok());
    ASSERT_TRUE(waitFor([&] { return pair->hostRecord.hasLineStarting("Файл сохранён: "); }));
    // The resumed send must start exactly at the partial size the host kept.
    EXPECT_TRUE(pair->hostRecord.hasLine(receiveLine("big.bin", downloads("big.bin"), partial)));
    EXPECT_EQ(readFile(downloads("big.bin")), content);
}

TEST_F(FilesTest, SessionClosedMidTransferLeavesAPartialFileThatANewSessionResumes) {
    const QByteArray content = randomBytes(48 * 1024 * 1024, 4);
    writeFile(source("cut.bin"), content);
    {
        auto pair = connectedPair();
        ASSERT_TRUE(pair);
        bool closing = false;
        const Subscription watch = pair->host->transferProgress().subscribe([&](const std::optional<double>& p) {
            if (p && *p > 0.1 && !closing) {
                closing = true;
                // The controller closes its own session; the host is then expected to close as
                // well.
                pair->controller->close();
            }
        });
        const auto sent = waitTask(pair->controller->sendFile(source("cut.bin")), 60000);
        // Only resolution is required here; unlike the plain cancel, the status is not checked.
        ASSERT_TRUE(sent);
        EXPECT_TRUE(pair->controllerRecord.hasLine("Отправка отменена"));
        ASSERT_TRUE(waitFor([&] { return pair->host->isClosed(); }));
        EXPECT_TRUE(pair->hostRecord.hasLine("Передача отменена (частичный файл сохранён для докачки)"));
    }
    const qint64 partial = QFileInfo(downloads("cut.bin")).size();
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, content.size());

    auto again = connectedPair();
    ASSERT_TRUE(again);
    const auto resumed = waitTask(again->controller->sendFile(source("cut.bin")), 60000);
    ASSERT_TRUE(resumed && resumed->ok());
    ASSERT_TRUE(waitFor([&] { return again->hostRecord.hasLineStarting("Файл сохранён: "); }));
    EXPECT_TRUE(again->hostRecord.hasLine(receiveLine("cut.bin", downloads("cut.bin"), partial)));
    EXPECT_EQ(readFile(downloads("cut.bin")), content);
}

TEST_F(FilesTest, ControllerBrowsesDownloadsDeletesAndRenamesOnTheHost) {
    QTemporaryDir hostDir;
    writeFile(hostDir.filePath("a/one.txt"), "1");
    writeFile(hostDir.filePath("b/two.txt"), "22");
    writeFile(hostDir.filePath("b/deep/three.txt"), "333");
    writeFile(hostDir.filePath("report.bin"), randomBytes(3'000'000, 5));
    auto pair = connectedPair();
    ASSERT_TRUE(pair);

    // Two listings in flight; each answer goes to its own caller.
    auto first = std::make_shared<std::optional<QJsonObject>>();
    auto second = std::make_shared<std::optional<QJsonObject>>();
    // The coroutine takes its arguments by value so they live in its frame; the capture list stays
    // empty, and the shared outputs outlive a task that has not finished.
    auto listA = [](RtcSession* s, QString p, std::shared_ptr<std::optional<QJsonObject>> out) -> QCoro::Task<void> {
        auto listing = s->listRemote(p);
        *out = co_await listing;
    };
    // a and b keep both tasks alive while both requests are in flight; each result must name its
    // own path.
    auto a = listA(pair->controller.get(), hostDir.filePath("a"), first);
    auto b = listA(pair->controller.get(), hostDir.filePath("b"), second);
    ASSERT_TRUE(waitFor([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ((*first)->value("path").toString(), hostDir.filePath("a"));
    EXPECT_EQ((*first)->value("entries").toArray().at(0).toObject().value("n").toString(), "one.txt");
    EXPECT_EQ((*second)->value("path").toString(), hostDir.filePath("b"));
    EXPECT_EQ((*second)->value("entries").toArray().at(0).toObject().value("n").toString(), "deep");

    // No path asks for the host's roots: the answer has a null path, a drives list starting with
    // /, and a home key.
    const auto drives = waitTask(pair->controller->listRemote(std::nullopt));
    ASSERT_TRUE(drives);
    EXPECT_TRUE(drives->value("path").isNull());
    EXPECT_EQ(drives->value("drives").toArray().at(0).toString(), "/");
    EXPECT_TRUE(drives->contains("home"));

    QTemporaryDir here;
    const QString dest = here.filePath("got/report.bin");
    const auto got = waitTask(pair->controller->getRemote(hostDir.filePath("report.bin"), dest), 60000);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got);
    EXPECT_EQ(readFile(dest), readFile(hostDir.filePath("report.bin")));
    // A missing remote file resolves to false rather than leaving the task pending.
    const auto missing = waitTask(pair->controller->getRemote(hostDir.filePath("nothing.bin"), here.filePath("n.bin")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    EXPECT_EQ(waitTask(pair->controller->renameRemote(hostDir.filePath("a"), hostDir.filePath("c"))), true);
    EXPECT_TRUE(QFileInfo::exists(hostDir.filePath("c/one.txt")));
    EXPECT_EQ(waitTask(pair->controller->deleteRemote(hostDir.filePath("b"))), true);
    EXPECT_FALSE(QFileInfo::exists(hostDir.filePath("b")));
    // Deleting b again fails, since it is already gone.
    EXPECT_EQ(waitTask(pair->controller->deleteRemote(hostDir.filePath("b"))), false);

    // The host's requests mean nothing to a controller.
    int answers = 0;
    // Counters on the host: any answer to the requests below would arrive as opr or lsr.
    pair->host->dataProtocol().on("opr", [&](const QJsonObject&) { ++answers; });
    pair->host->dataProtocol().on("lsr", [&](const QJsonObject&) { ++answers; });
    pair->host->dataProtocol().send({{"t", "rm"}, {"rid", 1}, {"path", dest}});
    pair->host->dataProtocol().send({{"t", "mv"}, {"rid", 2}, {"from", dest}, {"to", dest + ".x"}});
    pair->host->dataProtocol().send({{"t", "ls"}, {"rid", 3}, {"path", here.path()}});
    pair->host->dataProtocol().send({{"t", "get"}, {"path", dest}});
    QTest::qWait(500);
    EXPECT_EQ(answers, 0);
    // dest survives the rm and mv, and no send was started by the get.
    EXPECT_TRUE(QFileInfo::exists(dest));
    EXPECT_FALSE(pair->controllerRecord.hasLineStarting("Отправка файла"));
}

TEST_F(FilesTest, UnansweredRequestsEndAfterTheirLimits) {
    // manualTimers lets the test fire the controller's time limits by their duration instead of
    // waiting for them.
    auto pair = connectedPair({.manualTimers = true});
    ASSERT_TRUE(pair);
    // A host that stays silent.
    for (const char* type : {"ls", "rm", "mv", "fo"}) {
        // Empty handlers on the host for these types, so no answer is ever sent.
        pair->host->dataProtocol().on(type, [](const QJsonObject&) {});
    }
    auto listing = std::make_shared<std::optional<QJsonObject>>();
    auto deleted = std::make_shared<std::optional<bool>>();
    auto list = [](RtcSession* s, std::shared_ptr<std::optional<QJsonObject>> out) -> QCoro::Task<void> {
        auto listing = s->listRemote(QStringLiteral("C:\\data"));
        *out = co_await listing;
    };
    auto remove = [](RtcSession* s, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        auto deleting = s->deleteRemote(QStringLiteral("C:\\data\\x"));
        *out = co_await deleting;
    };
    auto l = list(pair->controller.get(), listing);
    auto r = remove(pair->controller.get(), deleted);
    QTest::qWait(200);
    EXPECT_FALSE(listing->has_value());
    // Firing the 15 s limits ends only the listing, with an empty answer carrying error timeout;
    // the delete waits on a 30 s limit.
    pair->controllerTimers.fire(15s);
    ASSERT_TRUE(waitFor([&] { return listing->has_value(); }));
    EXPECT_EQ(**listing, (QJsonObject{{"path", "C:\\data"}, {"drives", QJsonArray()}, {"entries", QJsonArray()}, {"error", "timeout"}}));
    EXPECT_FALSE(deleted->has_value());
    pair->controllerTimers.fire(30s);
    ASSERT_TRUE(waitFor([&] { return deleted->has_value(); }));
    EXPECT_EQ(**deleted, false);

    // A receiver silent after "fo": the sender starts from 0 after its wait;
    // two fruitless waits for an acknowledgement end the send.
    const QByteArray content = randomBytes(12 * 1024 * 1024, 6);
    writeFile(source("silent.bin"), content);
    auto result = std::make_shared<std::optional<rtc::Status>>();
    auto send = [](RtcSession* s, QString path, std::shared_ptr<std::optional<rtc::Status>> out) -> QCoro::Task<void> {
        auto sending = s->sendFile(path);
        *out = co_await sending;
    };
    // 12 MiB is more than the 8 MiB the sender may have in flight without an ack, so it has to
    // stop and wait.
    auto running = send(pair->controller.get(), source("silent.bin"), result);
    // Fires the limit and lets the ended wait drop its timer.
    const auto limitPasses = [&] {
        EXPECT_EQ(pair->controllerTimers.fire(30s), 1);
        QTest::qWait(100);
    };
    // Exactly one 30 s limit runs at first: the wait for the answer to fo.
    ASSERT_TRUE(waitFor([&] { return pair->controllerTimers.live(30s) == 1; }));
    limitPasses();
    // Past 8 MiB in flight the sender waits for "ack", which never comes.
    ASSERT_TRUE(waitFor([&] {
        return pair->controllerTimers.live(30s) == 1 && pair->controller->transferProgress().get().value_or(0) > 0.6;
    }));
    // First fruitless ack wait; the sender arms a second one and has not finished yet.
    limitPasses();
    ASSERT_TRUE(waitFor([&] { return pair->controllerTimers.live(30s) == 1; }));
    EXPECT_FALSE(result->has_value());
    // The second ack wait ends the send with a failed status and the no-answer line, and clears
    // the transfer label.
    limitPasses();
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
    EXPECT_FALSE((*result)->ok());
    EXPECT_TRUE(pair->controllerRecord.hasLine("Передача прервана (нет ответа)"));
    EXPECT_FALSE(pair->controller->transferLabel().get());
}

TEST_F(FilesTest, ReceiverRefusesBadNamesOwnDataFolderAndOverruns) {
    auto pair = connectedPair();
    ASSERT_TRUE(pair);
    // A dest inside the application's own data folder lands in the downloads.
    const QString settings = root.filePath("data/settings.json");
    writeFile(settings, "{}");
    writeFile(source("settings.json"), "{\"evil\":true}");
    // The dest names settings.json in the data folder by way of ..; the host leaves that file
    // untouched and saves the content under downloads.
    const auto sent = waitTask(pair->controller->sendFile(source("settings.json"), root.filePath("data/../data/settings.json")));
    ASSERT_TRUE(sent && sent->ok());
    ASSERT_TRUE(waitFor([&] { return pair->hostRecord.hasLineStarting("Файл сохранён: "); }));
    EXPECT_EQ(readFile(settings), "{}");
    EXPECT_EQ(readFile(downloads("settings.json")), "{\"evil\":true}");

    // From here on the controller speaks the messages itself.
    QList<qint64> offsets;
    int cancels = 0;
    // offsets collects each rs offset, -1 if the field is missing; cancels counts the host's
    // cancel messages.
    pair->controller->dataProtocol().on("rs", [&](const QJsonObject& m) { offsets << m.value("offset").toInteger(-1); });
    pair->controller->dataProtocol().on("cancel", [&](const QJsonObject&) { ++cancels; });
    DataProtocol& c = pair->controller->dataProtocol();

    // A name of .., one ending in a separator, and one with a control character: each gets rs 0
    // and the refusal line.
    for (const char* name : {"..", "dir/", "a\x01.txt"}) {
        pair->hostRecord.log.clear();
        offsets.clear();
        c.send({{"t", "fo"}, {"name", QString::fromUtf8(name)}, {"size", 3}});
        ASSERT_TRUE(waitFor([&] { return !offsets.isEmpty(); })) << name;
        EXPECT_EQ(offsets, QList<qint64>{0});
        EXPECT_TRUE(pair->hostRecord.hasLine("Не удалось открыть файл: недопустимое имя файла")) << name;
    }
    // Folder parts of a name are dropped.
    offsets.clear();
    // A size-0 offer with a backslash path: only up.txt is kept and saved, here without any data.
    c.send({{"t", "fo"}, {"name", "..\\..\\up.txt"}, {"size", 0}});
    c.send({{"t", "fe"}, {"name", "up.txt"}});
    ASSERT_TRUE(waitFor([&] { return pair->hostRecord.hasLine("Файл сохранён: " + QDir::toNativeSeparators(downloads("up.txt"))); }));

    // More bytes than announced: the file stops at the announced size.
    offsets.clear();
    cancels = 0;
    // 10 bytes announced, 6 + 14 sent: the file keeps the first 10 (six a, four b) and the host
    // sends one cancel.
    c.send({{"t", "fo"}, {"name", "over.bin"}, {"size", 10}});
    ASSERT_TRUE(waitFor([&] { return !offsets.isEmpty(); }));
    static_cast<void>(c.channel()->send(QByteArray(6, 'a')));
    static_cast<void>(c.channel()->send(QByteArray(14, 'b')));
    ASSERT_TRUE(waitFor([&] { return cancels == 1; }));
    EXPECT_TRUE(pair->hostRecord.hasLine("Партнёр прислал больше байт, чем объявил: over.bin"));
    EXPECT_EQ(readFile(downloads("over.bin")), QByteArray("aaaaaabbbb"));

    // A whole-file hash that does not match is reported, not the file.
    offsets.clear();
    c.send({{"t", "fo"}, {"name", "hashed.bin"}, {"size", 4}});
    ASSERT_TRUE(waitFor([&] { return !offsets.isEmpty(); }));
    static_cast<void>(c.channel()->send(QByteArray("abcd")));
    // 64 zeros do not match the hash of abcd, so the host reports a mismatch and no saved line
    // appears.
    c.send({{"t", "fe"}, {"name", "hashed.bin"}, {"sha", QString(64, '0')}});
    ASSERT_TRUE(waitFor([&] { return pair->hostRecord.hasLineStarting("Контрольная сумма не совпала, файл повреждён: "); }));
    EXPECT_FALSE(pair->hostRecord.hasLine("Файл сохранён: " + QDir::toNativeSeparators(downloads("hashed.bin"))));
}

TEST_F(FilesTest, ClosedChannelSendsNothing) {
    // The pair is never started, so the controller's data channel is not open: the send fails at
    // once and logs the not-ready line.
    SessionPair pair;
    writeFile(source("x.bin"), "x");
    const auto sent = waitTask(pair.controller->sendFile(source("x.bin")));
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->ok());
    EXPECT_TRUE(pair.controllerRecord.hasLine("Канал данных не готов"));
}

}  // namespace
}  // namespace corvane::test
