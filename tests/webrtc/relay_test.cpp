// A relay-only configuration connects through a real coturn on loopback and
// the selected candidate pair is of type relay.
#include "peer_pair.h"
#include "turn_server.h"
#include "wait_task.h"

#include <gtest/gtest.h>

namespace corvane::rtc::test {
namespace {

// Starts from the loopback configuration and adds only this server's URL and credentials. The
// Relay policy keeps host candidates out of what is offered.
Configuration relayOnly(const TurnServer& turn) {
    // The relay is reached from a loopback host address; only relay
    // candidates are offered to the partner.
    Configuration config = loopbackConfiguration();
    config.iceTransportPolicy = IceTransportPolicy::Relay;
    config.iceServers = {IceServer{{turn.url()}, turn.username(), turn.credential()}};
    return config;
}

// Skips when turnserver is missing, and fails when it is present but does not start.
TEST(Relay, RelayOnlyConnectsThroughTurn) {
    if (!TurnServer::installed()) {
        GTEST_SKIP() << "coturn (turnserver) is not installed";
    }
    TurnServer turn;
    ASSERT_TRUE(turn.running()) << "turnserver did not start";

    PeerPair pair(relayOnly(turn), relayOnly(turn));
    QStringList candidateTypes;
    // Takes the word after " typ " in each of a's candidates. For "... 5000 typ relay raddr ..."
    // that gives "relay".
    QObject::connect(pair.a.get(), &PeerConnection::iceCandidate, [&](const IceCandidate& c) {
        candidateTypes << c.candidate.section(QStringLiteral(" typ "), 1).section(u' ', 0, 0);
    });
    DataChannel* channel = pair.a->createDataChannel(QStringLiteral("data"));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(pair.negotiate(), QString());
    // On failure the message reports a's connection state and the candidate types seen, to show
    // whether any relay candidate was gathered.
    ASSERT_TRUE(pair.waitConnected(30000)) << toString(pair.a->connectionState()).toStdString() << " candidates: " << candidateTypes.join(u',').toStdString();
    ASSERT_TRUE(waitFor([&] { return !pair.announcedOnB.isEmpty() && channel->readyState() == DataChannelState::Open; }));
    EXPECT_FALSE(candidateTypes.isEmpty());
    EXPECT_TRUE(std::all_of(candidateTypes.begin(), candidateTypes.end(),
                            [](const QString& t) { return t == QLatin1String("relay"); }))
        << candidateTypes.join(u',').toStdString();

    QString got;
    QObject::connect(pair.announcedOnB.first(), &DataChannel::textMessage, [&](const QString& t) { got = t; });
    // A non-ASCII message checks that the text arrives unchanged through the relay path.
    ASSERT_TRUE(channel->send(QStringLiteral("через TURN")).ok());
    ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, QStringLiteral("через TURN"));

    auto report = waitTask(pair.a->getStats());
    ASSERT_TRUE(report && report->ok());
    QString localType;
    // For each candidate-pair entry, its local candidate is looked up by id. The last pair in the
    // report decides localType.
    for (const StatsEntry& pairEntry : report->value) {
        if (pairEntry.type != QLatin1String("candidate-pair")) {
            continue;
        }
        const QString localId = pairEntry.values.value(QStringLiteral("localCandidateId")).toString();
        for (const StatsEntry& e : report->value) {
            if (e.id == localId) {
                localType = e.values.value(QStringLiteral("candidateType")).toString();
            }
        }
    }
    EXPECT_EQ(localType, QStringLiteral("relay"));
}

// Negotiation itself still succeeds, since descriptions are exchanged directly. Only the relay
// allocation fails, so the pair must not reach Connected within 5 s.
TEST(Relay, WrongCredentialsNeverConnect) {
    if (!TurnServer::installed()) {
        GTEST_SKIP() << "coturn (turnserver) is not installed";
    }
    TurnServer turn;
    ASSERT_TRUE(turn.running());
    Configuration wrong = relayOnly(turn);
    wrong.iceServers.first().credential = QStringLiteral("not-the-secret");
    PeerPair pair(wrong, wrong);
    ASSERT_NE(pair.a->createDataChannel(QStringLiteral("data")), nullptr);
    ASSERT_EQ(pair.negotiate(), QString());
    EXPECT_FALSE(pair.waitConnected(5000));
}

}  // namespace
}  // namespace corvane::rtc::test
