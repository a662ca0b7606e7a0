// Statistics of a connected pair carry the W3C type names and fields the
// session's statistics texts read, and name the selected candidate pair.
#include "peer_pair.h"
#include "wait_task.h"

#include <gtest/gtest.h>

namespace corvane::rtc::test {
namespace {

// Returns the first entry of the given type, or nullptr.
const StatsEntry* findType(const StatsReport& report, const QString& type) {
    for (const StatsEntry& e : report) {
        if (e.type == type) {
            return &e;
        }
    }
    return nullptr;
}

// Returns the first entry with that id, or nullptr; used to follow a pair's candidate ids.
const StatsEntry* findId(const StatsReport& report, const QString& id) {
    for (const StatsEntry& e : report) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

// The pair the session reads: the last "candidate-pair" that succeeded or is
// nominated, and its two candidates.
void expectSelectedPair(const StatsReport& report, const char* expectedType) {
    const StatsEntry* selected = nullptr;
    for (const StatsEntry& e : report) {
        if (e.type == QLatin1String("candidate-pair") &&
            (e.values.value(QStringLiteral("state")) == QStringLiteral("succeeded") ||
             e.values.value(QStringLiteral("nominated")).toBool())) {
            // The loop does not stop at a match, so the last matching pair wins.
            selected = &e;
        }
    }
    // ASSERT_* in a void helper only returns from the helper; the calling test goes on to its next
    // statement.
    ASSERT_NE(selected, nullptr) << "no selected candidate pair";
    // A missing candidate id gives an empty string, which matches only an entry with an empty id.
    // Every entry is checked elsewhere to have a non-empty id.
    const StatsEntry* local = findId(report, selected->values.value(QStringLiteral("localCandidateId")).toString());
    const StatsEntry* remote = findId(report, selected->values.value(QStringLiteral("remoteCandidateId")).toString());
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(local->type, QStringLiteral("local-candidate"));
    EXPECT_EQ(remote->type, QStringLiteral("remote-candidate"));
    for (const StatsEntry* c : {local, remote}) {
        // Both peers run on loopback, so the test passes "host" as the expected type.
        EXPECT_EQ(c->values.value(QStringLiteral("candidateType")).toString(), QLatin1String(expectedType));
        EXPECT_FALSE(c->values.value(QStringLiteral("address")).toString().isEmpty());
        EXPECT_GT(c->values.value(QStringLiteral("port")).toInt(), 0);
    }
}

TEST(Stats, BothSidesReportTheSelectedPairOnceConnected) {
    PeerPair pair;
    DataChannel* channel = pair.a->createDataChannel(QStringLiteral("data"));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(pair.negotiate(), QString());
    ASSERT_TRUE(pair.waitConnected());
    // Stats are read only after the connection and the data channel are up, so a candidate pair
    // has been chosen.
    ASSERT_TRUE(waitFor([&] { return channel->readyState() == DataChannelState::Open; }));

    for (PeerConnection* pc : {pair.a.get(), pair.b.get()}) {
        auto report = waitTask(pc->getStats());
        // A nullopt report means waitTask hit its time limit; an error report prints its text.
        ASSERT_TRUE(report && report->ok()) << (report ? report->error.toStdString() : "no reply");
        for (const StatsEntry& e : report->value) {
            EXPECT_FALSE(e.id.isEmpty());
            EXPECT_FALSE(e.type.isEmpty());
            // Every entry must carry an id, a type and a positive timestamp, on both peers.
            EXPECT_GT(e.timestamp, 0);
        }
        EXPECT_NE(findType(report->value, QStringLiteral("peer-connection")), nullptr);
        expectSelectedPair(report->value, "host");
    }
}

TEST(Stats, ClosedConnectionFailsReadably) {
    PeerConnection pc(loopbackConfiguration());
    pc.close();
    auto report = waitTask(pc.getStats());
    // A value here means getStats finished with an error reply instead of running into the time
    // limit.
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->error, QStringLiteral("peer connection closed"));
}

}  // namespace
}  // namespace corvane::rtc::test
