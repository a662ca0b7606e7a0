/*
 * Tests the signaling client against an in-process fake rendezvous server that records each text
 * message the client sends and can push messages to every connected client. A Recorder turns the
 * callbacks into lists the assertions read. Each test builds a client with shortened back-off,
 * awaits connect(), drives the server and disposes the client at the end so no reconnect outlives
 * the fake server. The tests cover registration and re-registration with the issued ID and key,
 * the back-off sequence, a silent link detected by ping, lenient parsing of server messages,
 * resetId and dispose, and how the device key is stored.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <QCoroTask>

#include "app/core/id_store.h"
#include "app/directory/device_key_store.h"
#include "app/directory/signaling_client.h"
#include "await.h"
#include "fake_rendezvous.h"
#include "freezing_link.h"

using namespace corvane;
using corvane::test::FakeRendezvous;
using corvane::test::waitUntil;

namespace {

// The back-off waits shortened a hundredfold; the logged waits stay real.
std::chrono::milliseconds quick(std::chrono::milliseconds wait) { return wait / 100; }

struct Recorder {
    QStringList logs;
    QList<SignalState> states;
    QStringList registered;
    QStringList keys;
    QList<std::pair<QString, bool>> responses;
    QStringList byes;
    // Replaced whole by each presence answer, so it holds only the latest set.
    QSet<QString> online;

    SignalingClient::Callbacks callbacks() {
        SignalingClient::Callbacks c;
        c.onLog = [this](const QString& text) { logs.append(text); };
        c.onState = [this](SignalState s) { states.append(s); };
        c.onRegistered = [this](const QString& id) { registered.append(id); };
        c.onDeviceKey = [this](const QString& key) { keys.append(key); };
        c.onConnectResponse = [this](const QString& from, bool accepted, const QJsonObject&) {
            responses.append({from, accepted});
        };
        c.onBye = [this](const QString& from) { byes.append(from); };
        c.onPresence = [this](const QSet<QString>& ids) { online = ids; };
        return c;
    }
    // Keeps the retry log lines in the order they were logged.
    QStringList retryLines() const { return logs.filter("Нет связи. Повтор через "); }
};

QJsonObject lastSent(const FakeRendezvous& server) {
    // Parses the most recent text the server received. There must be at least one.
    return QJsonDocument::fromJson(server.received().last().toUtf8()).object();
}

}  // namespace

TEST(SignalingClient, RegistersAndKeepsTheIssuedIdAndKey) {
    FakeRendezvous server;
    Recorder recorder;
    SignalingClient client(QUrl(server.url()), {}, recorder.callbacks(), quick);
    QCoro::waitFor(client.connect());
    ASSERT_TRUE(waitUntil([&] { return !server.received().isEmpty(); }));
    // With no identity set, the first registration carries no id field.
    EXPECT_FALSE(lastSent(server).contains("id"));
    EXPECT_TRUE(recorder.logs.contains("Подключение к " + server.url() + " …"));
    EXPECT_TRUE(recorder.logs.contains("Сокет открыт, регистрируюсь …"));

    server.sendToAll(R"({"type":"registered","id":"555","key":"k1"})");
    ASSERT_TRUE(waitUntil([&] { return !recorder.registered.isEmpty(); }));
    EXPECT_EQ(client.state(), SignalState::registered);
    EXPECT_EQ(recorder.registered, QStringList{"555"});
    EXPECT_EQ(recorder.keys, QStringList{"k1"});

    // After a lost connection the same ID and its key go with "register".
    server.stop();
    // Restarts on the same port so the client's reconnect reaches it.
    ASSERT_TRUE(server.start(server.port()));
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 2; }));
    // The reconnect's registration carries the ID and key issued earlier.
    EXPECT_EQ(lastSent(server).value("id").toString(), "555");
    EXPECT_EQ(lastSent(server).value("key").toString(), "k1");
    EXPECT_TRUE(recorder.logs.contains("Сокет открыт, регистрируюсь (ID 555) …"));
    QCoro::waitFor(client.dispose());
}

TEST(SignalingClient, BacksOffOneTwoFourEightFifteenAndStartsOverAfterAnOpen) {
    FakeRendezvous server;
    const quint16 port = server.port();
    // Starts the server only to get a free port and then stops it, so every attempt fails until
    // the restart on that port.
    server.stop();
    Recorder recorder;
    SignalingClient client(QUrl(server.url()), {}, recorder.callbacks(), quick);
    client.connect();
    // Seven retries show the doubling from 1 s and then the cap at 15 s.
    ASSERT_TRUE(waitUntil([&] { return recorder.retryLines().size() >= 7; }));
    const QStringList expected{"Нет связи. Повтор через 1 с …", "Нет связи. Повтор через 2 с …",
                               "Нет связи. Повтор через 4 с …", "Нет связи. Повтор через 8 с …",
                               "Нет связи. Повтор через 15 с …", "Нет связи. Повтор через 15 с …",
                               "Нет связи. Повтор через 15 с …"};
    EXPECT_EQ(recorder.retryLines().mid(0, 7), expected);
    EXPECT_TRUE(recorder.logs.filter("Не удалось подключиться: ").size() >= 7);

    ASSERT_TRUE(server.start(port));
    ASSERT_TRUE(waitUntil([&] { return client.state() == SignalState::connected; }));
    // Clears the log so only the retries after the successful open are counted.
    recorder.logs.clear();
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !recorder.retryLines().isEmpty(); }));
    // A successful open resets the back-off to 1 s.
    EXPECT_EQ(recorder.retryLines().first(), "Нет связи. Повтор через 1 с …");
    QCoro::waitFor(client.dispose());
}

// A link that goes silent without a word to either end: the unanswered
// ping counts as an error of the socket, and a new connection registers
// again with the same ID.
TEST(SignalingClient, ASilentLinkIsLeftForANewConnection) {
    FakeRendezvous server;
    // Forwards traffic to the server until it is frozen, and counts the connections made through
    // it.
    corvane::test::FreezingLink link(server.port());
    Recorder recorder;
    SignalingClient client(QUrl(QString("ws://127.0.0.1:%1/ws").arg(link.port())), {}, recorder.callbacks(), quick);
    // A 200 ms ping interval lets the timeout show up within the test's waits.
    client.setPingInterval(std::chrono::milliseconds(200));
    QCoro::waitFor(client.connect());
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 1; }));
    server.sendToAll(R"({"type":"registered","id":"555","key":"k1"})");
    ASSERT_TRUE(waitUntil([&] { return client.state() == SignalState::registered; }));
    // Answered pings keep the connection.
    QTest::qWait(1000);
    EXPECT_EQ(link.connections(), 1);
    EXPECT_TRUE(recorder.logs.filter("Ошибка сокета").isEmpty());

    link.freeze();
    // The second registration comes through a new connection after the ping goes unanswered.
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 2; }));
    EXPECT_TRUE(recorder.logs.contains("Ошибка сокета: сервер не ответил на ping"));
    EXPECT_EQ(link.connections(), 2);
    EXPECT_EQ(lastSent(server).value("id").toString(), "555");
    QCoro::waitFor(client.dispose());
}

TEST(SignalingClient, HandsServerMessagesToTheCallbacksAndDropsSendsWhileClosed) {
    FakeRendezvous server;
    Recorder recorder;
    SignalingClient client(QUrl(server.url()), {}, recorder.callbacks(), quick);
    // Sent before any socket exists, so the server never receives it; the count below stays at the
    // registration alone.
    client.queryPresence({"a"});  // no socket yet: lost
    QCoro::waitFor(client.connect());
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 1; }));

    client.queryPresence({});
    client.queryPresence({"7", "8"});
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(lastSent(server).value("type").toString(), "presence");

    // "true" as a string is not a boolean and is read as refused, as the assertion below checks.
    server.sendToAll(R"({"type":"connect-response","from":"p","accepted":"true"})");
    // A bye without a from field reaches no callback; only the next one is recorded.
    server.sendToAll(R"({"type":"bye"})");
    server.sendToAll(R"({"type":"bye","from":"p"})");
    // A numeric ID is read as its decimal text, 123 as "123".
    server.sendToAll(R"({"type":"presence","online":[123,"ab"]})");
    ASSERT_TRUE(waitUntil([&] { return !recorder.online.isEmpty(); }));
    EXPECT_EQ(recorder.responses, (QList<std::pair<QString, bool>>{{"p", false}}));
    EXPECT_EQ(recorder.byes, QStringList{"p"});
    EXPECT_EQ(recorder.online, (QSet<QString>{"123", "ab"}));
    QCoro::waitFor(client.dispose());
}

TEST(SignalingClient, DisposeStopsReconnectsAndResetIdRegistersAfresh) {
    FakeRendezvous server;
    Recorder recorder;
    SignalingClient client(QUrl(server.url()), {}, recorder.callbacks(), quick);
    client.setIdentity(QString("900"), QString("key"));
    QCoro::waitFor(client.connect());
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 1; }));

    // Drops the ID and key and registers again without an id field.
    QCoro::waitFor(client.resetId());
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 2; }));
    EXPECT_FALSE(lastSent(server).contains("id"));
    EXPECT_FALSE(client.key());

    QCoro::waitFor(client.dispose());
    EXPECT_EQ(client.state(), SignalState::disconnected);
    server.stop();
    // A 300 ms pause with the server down: the client logs no retries, and the server never saw
    // another connection.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(recorder.retryLines().isEmpty());
    EXPECT_EQ(server.connections(), 0);
}

TEST(DeviceKey, IsStoredSealedAndClearedWithTheId) {
    QTemporaryDir dir;
    DeviceKeyStore keys(dir.path());
    IdStore ids(dir.path());
    ids.save("555");
    keys.save("device-key");
    EXPECT_EQ(keys.load(), QString("device-key"));
    QFile file(dir.path() + "/client_key.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved key file must not contain the key as readable text.
    EXPECT_FALSE(file.readAll().contains("device-key"));
    file.close();

    // Clearing the ID also removes the device key.
    ids.clear();
    EXPECT_FALSE(ids.load());
    EXPECT_FALSE(keys.load());
}
