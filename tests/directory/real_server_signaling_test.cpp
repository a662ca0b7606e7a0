// The signaling client against a real corvane-server on loopback over TLS:
// registration and the stored identity, reconnecting across a server
// restart, relays between two clients, presence, and dispose.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/core/id_store.h"
#include "app/directory/device_key_store.h"
#include "app/directory/signaling_client.h"
#include "await.h"
#include "real_server.h"

using namespace corvane;
using corvane::test::RealServer;
using corvane::test::waitUntil;

namespace {

// The back-off waits shortened a hundredfold; the logged waits stay real.
std::chrono::milliseconds quick(std::chrono::milliseconds wait) {
    // Integer division of the duration: a 1000 ms wait becomes 10 ms and the 15000 ms cap becomes
    // 150 ms, so a run of retries takes well under a second.
    return wait / 100;
}

// Builds event lines and expected strings with the same serializer, so they match byte for byte.
// QJsonObject keeps its keys sorted, so the order of keys in a literal does not matter.
QString compact(const QJsonObject& data) {
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

// One installation: a data folder with the ID and key files, and a signaling
// client loaded from them and saving into them as the home screen does.
// Everything the server sends is recorded as one line per message.
struct Installation {
    // Declared before ids and keys because members are built in declaration order, and both stores
    // take this folder's path. The folder is removed when the Installation is destroyed.
    QTemporaryDir data;
    IdStore ids{data.path()};
    DeviceKeyStore keys{data.path()};
    QStringList logs;
    // Gets one entry per onRegistered call, so a reconnect that registers again shows up as a
    // second entry.
    QStringList registered;
    // Holds one line per relayed message, in arrival order, formatted as the event kind, the
    // sender and the compact data. Tests compare the last line or count the lines.
    QStringList events;
    // Stays empty until a presence answer arrives. Tests reset it to wait for the next answer.
    std::optional<QSet<QString>> online;
    // Declared last so it is destroyed first, before the stores and lists its callbacks capture
    // through this.
    std::unique_ptr<SignalingClient> client;

    void start(const ServerConfig& config) {
        // Each call builds a fresh client and replaces any earlier one. It should follow stop(),
        // so that the old client is disposed first.
        client = std::make_unique<SignalingClient>(config.signalingUrl(), config.tls(), callbacks(),
                                                   quick);
        // The identity comes from the files, so a later run sends the stored ID and key with its
        // registration. On a fresh folder both loads are empty.
        client->setIdentity(ids.load(), keys.load());
        // Waits only for connect() to finish, not for registration; startRegistered adds that
        // wait.
        QCoro::waitFor(client->connect());
    }
    bool startRegistered(const ServerConfig& config) {
        start(config);
        // Returns false if the state does not reach registered before waitUntil gives up.
        return waitUntil([&] { return client->state() == SignalState::registered; });
    }
    void stop() {
        if (client) {
            // Disposes before destroying so the client stops its reconnect attempts. With no
            // client, stop only resets.
            QCoro::waitFor(client->dispose());
        }
        client.reset();
    }
    // Needs a live client; an absent ID reads as an empty string.
    QString id() const { return client->id().value_or(QString()); }
    // Picks, in order, the log lines that announce a retry wait, such as the ones for 1 s, 2 s and
    // so on.
    QStringList retryLines() const { return logs.filter("Нет связи. Повтор через "); }

    SignalingClient::Callbacks callbacks() {
        SignalingClient::Callbacks c;
        c.onLog = [this](const QString& text) { logs.append(text); };
        c.onRegistered = [this](const QString& id) {
            // Writes the issued ID to the ID file the way the home screen does, so the next
            // start() loads it.
            ids.save(id);
            registered.append(id);
        };
        // The key goes into the key store, which the tests check does not hold it as readable
        // text.
        c.onDeviceKey = [this](const QString& key) { keys.save(key); };
        c.onConnectRequest = [this](const QString& from, const QJsonObject& data) {
            events.append("connect-request " + from + " " + compact(data));
        };
        c.onConnectResponse = [this](const QString& from, bool accepted, const QJsonObject& data) {
            events.append("connect-response " + from + (accepted ? " true " : " false ") +
                          compact(data));
        };
        c.onSignal = [this](const QString& from, const QJsonObject& data) {
            events.append("signal " + from + " " + compact(data));
        };
        c.onPeerOffline = [this](const QString& id) { events.append("peer-offline " + id); };
        c.onBye = [this](const QString& from) { events.append("bye " + from); };
        c.onPresence = [this](const QSet<QString>& ids) { online = ids; };
        return c;
    }
};

// The server member comes before config because config is read from the running server.
class RealSignaling : public ::testing::Test {
protected:
    RealServer server;
    ServerConfig config = server.config();
};

}  // namespace

TEST_F(RealSignaling, RegistrationSavesTheIdAndKeyAndTheNextStartKeepsTheId) {
    Installation first;
    ASSERT_TRUE(first.startRegistered(config));
    const QString id = first.id();
    // Issued IDs have nine characters.
    ASSERT_EQ(id.size(), 9);
    EXPECT_EQ(first.ids.load(), id);
    const auto key = first.keys.load();
    ASSERT_TRUE(key && !key->isEmpty());
    QFile keyFile(first.data.path() + "/client_key.txt");
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // The key file must not contain the key in plain text.
    EXPECT_FALSE(keyFile.readAll().contains(key->toUtf8()));
    first.stop();

    // A new run of the same installation: the stored pair keeps the ID.
    first.startRegistered(config);
    EXPECT_EQ(first.id(), id);
    // This log line carries the ID only when a stored ID went out with the registration.
    EXPECT_TRUE(first.logs.contains("Сокет открыт, регистрируюсь (ID " + id + ") …"));
    EXPECT_EQ(first.keys.load(), key);
    first.stop();

    // Another installation naming that ID without its key gets an ID of its
    // own, and keeps the new pair.
    Installation impostor;
    // Saves a real ID with a wrong key to check that the server refuses to hand the ID over. The
    // new ID and key must then replace both files through the callbacks.
    impostor.ids.save(id);
    impostor.keys.save("not the key");
    ASSERT_TRUE(impostor.startRegistered(config));
    EXPECT_NE(impostor.id(), id);
    EXPECT_EQ(impostor.ids.load(), impostor.id());
    EXPECT_NE(impostor.keys.load(), std::optional<QString>("not the key"));
    impostor.stop();
}

TEST_F(RealSignaling, ServerRestartBacksOffAndReRegistersUnderTheSameId) {
    Installation client;
    ASSERT_TRUE(client.startRegistered(config));
    const QString id = client.id();

    // Stops the server under a registered client, so every reconnect fails from here on.
    ASSERT_TRUE(server.server.stop());
    ASSERT_TRUE(waitUntil([&] { return client.retryLines().size() >= 4; }));
    const QStringList expected{"Нет связи. Повтор через 1 с …", "Нет связи. Повтор через 2 с …",
                               "Нет связи. Повтор через 4 с …", "Нет связи. Повтор через 8 с …"};
    // The waits double from 1 s; the real server's restart is not awaited until four retries have
    // been logged.
    EXPECT_EQ(client.retryLines().mid(0, 4), expected);
    EXPECT_FALSE(client.logs.filter("Не удалось подключиться: ").isEmpty());
    EXPECT_NE(client.client->state(), SignalState::registered);

    server.server.restart();
    // Two registrations, the first and the one after the restart, both under the same ID.
    ASSERT_TRUE(waitUntil([&] { return client.registered.size() == 2; }));
    EXPECT_EQ(client.client->state(), SignalState::registered);
    EXPECT_EQ(client.registered, (QStringList{id, id}));
    EXPECT_EQ(client.ids.load(), id);
    client.stop();
}

TEST_F(RealSignaling, RelaysEveryMessageTypeInOrderBetweenTwoClients) {
    Installation a;
    Installation b;
    ASSERT_TRUE(a.startRegistered(config));
    ASSERT_TRUE(b.startRegistered(config));

    // A single table entry covers both directions, the send call and the line the receiver should
    // record.
    struct Case {
        const char* what;
        bool fromA;  // else from b
        std::function<void(SignalingClient& sender, const QString& to)> send;
        QString expected;  // at the receiver; %1 is the sender's ID
    };
    const QJsonObject request{
        {"kind", "desktop"}, {"proof", "p"}, {"nested", QJsonObject{{"n", 1}}}};
    const QJsonObject offer{
        {"kind", "sdp"}, {"type", "offer"}, {"sdp", "v=0\r\no=- 1 1 IN IP4 0\r\n"}};
    const QJsonObject candidate{
        {"kind", "candidate"},
        {"candidate", "candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host"},
        {"sdpMid", QJsonValue::Null},
        {"sdpMLineIndex", QJsonValue::Null}};
    // The direction alternates between a and b, so both clients are tested as sender and as
    // receiver.
    const Case cases[] = {
        {"connect-request", true,
         [&](SignalingClient& s, const QString& to) { s.connectRequest(to, request); },
         "connect-request %1 " + compact(request)},
        {"accepted with data", false,
         [](SignalingClient& s, const QString& to) {
             // A response with data: the receiver records the accepted flag and the data.
             s.connectResponse(to, true, QJsonObject{{"ok", 1}});
         },
         R"(connect-response %1 true {"ok":1})"},
        {"refused without data", false,
         [](SignalingClient& s, const QString& to) { s.connectResponse(to, false); },
         "connect-response %1 false {}"},
        {"offer", true, [&](SignalingClient& s, const QString& to) { s.sendSignal(to, offer); },
         "signal %1 " + compact(offer)},
        {"candidate", false,
         [&](SignalingClient& s, const QString& to) { s.sendSignal(to, candidate); },
         "signal %1 " + compact(candidate)},
        {"bye", true, [](SignalingClient& s, const QString& to) { s.bye(to); }, "bye %1"},
    };
    for (const Case& c : cases) {
        Installation& sender = c.fromA ? a : b;
        Installation& receiver = c.fromA ? b : a;
        // Counts the receiver's events before the send, so the wait can tell when exactly one new
        // line has arrived.
        const qsizetype before = receiver.events.size();
        c.send(*sender.client, receiver.id());
        ASSERT_TRUE(waitUntil([&] { return receiver.events.size() > before; })) << c.what;
        // %1 is filled in with the sender's ID as issued by the server.
        EXPECT_EQ(receiver.events.last(), c.expected.arg(sender.id())) << c.what;
    }

    // A burst keeps its order.
    const qsizetype before = b.events.size();
    // Sends fifty messages without waiting between them, to check that the relay keeps their
    // order.
    for (int i = 0; i < 50; ++i) {
        a.client->sendSignal(b.id(), QJsonObject{{"kind", "sdp"}, {"n", i}});
    }
    // Waits for exactly fifty new lines; any loss or duplicate makes this time out.
    ASSERT_TRUE(waitUntil([&] { return b.events.size() == before + 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(b.events.at(before + i),
                  "signal " + a.id() + " " + compact(QJsonObject{{"kind", "sdp"}, {"n", i}}));
    }

    // A request to an ID that is not connected comes back as "peer-offline".
    a.client->connectRequest("999999999", request);
    // The error comes back to the sender a, not to b.
    ASSERT_TRUE(waitUntil([&] { return a.events.contains("peer-offline 999999999"); }));
    a.stop();
    b.stop();
}

TEST_F(RealSignaling, PresenceNamesTheConnectedIdsAndDisposeStopsReconnecting) {
    Installation a;
    Installation b;
    ASSERT_TRUE(a.startRegistered(config));
    ASSERT_TRUE(b.startRegistered(config));
    const QString bId = b.id();

    // Asks about b, an ID with no client and a itself. The answer names only the connected ones, a
    // included.
    a.client->queryPresence({bId, "999999999", a.id()});
    ASSERT_TRUE(waitUntil([&] { return a.online.has_value(); }));
    EXPECT_EQ(*a.online, (QSet<QString>{bId, a.id()}));

    // After dispose nothing reconnects, so the server sees b go and stay away.
    QCoro::waitFor(b.client->dispose());
    EXPECT_EQ(b.client->state(), SignalState::disconnected);
    const qsizetype logLines = b.logs.size();
    a.online.reset();
    // The server may notice b's departure some time after the dispose, so this asks again every 50
    // ms until an answer leaves b out.
    ASSERT_TRUE(waitUntil([&] {
        if (a.online && !a.online->contains(bId)) {
            return true;
        }
        a.client->queryPresence({bId});
        // A predicate that is never true turns waitUntil into a 50 ms pause that still processes
        // events.
        waitUntil([] { return false; }, 50);
        return false;
    }));
    // Long enough for several of the shortened back-off waits.
    waitUntil([] { return false; }, 500);
    a.online.reset();
    a.client->queryPresence({bId});
    ASSERT_TRUE(waitUntil([&] { return a.online.has_value(); }));
    EXPECT_TRUE(a.online->isEmpty());
    // No new log lines from b means it made no reconnect attempt after dispose.
    EXPECT_EQ(b.logs.size(), logLines);
    EXPECT_EQ(b.client->state(), SignalState::disconnected);
    a.stop();
}
