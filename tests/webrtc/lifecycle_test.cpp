// Closing a peer connection from any state releases every thread, socket and
// element it had: repeated open/close cycles leave the process as they found it.
#include "peer_pair.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QDir>

namespace corvane::rtc::test {
namespace {

int countEntries(const char* path) {
    return int(QDir(QString::fromLatin1(path)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}
int threadCount() { return countEntries("/proc/self/task"); }
int descriptorCount() { return countEntries("/proc/self/fd"); }

enum class Stage { Fresh, OfferSet, Connecting, Connected, ChannelOpenAndBusy };

struct StageCase {
    const char* name;
    Stage stage;
};

// Brings a pair to the stage and closes both ends there (a first, then b, or
// by destruction only for the fresh case).
void runCycle(Stage stage) {
    PeerPair pair;
    DataChannel* channel = pair.a->createDataChannel(QStringLiteral("data"));
    ASSERT_NE(channel, nullptr);
    switch (stage) {
    case Stage::Fresh:
        return;  // destruction alone must clean up
    case Stage::OfferSet: {
        auto offer = waitTask(pair.a->createOffer());
        ASSERT_TRUE(offer && offer->ok());
        ASSERT_TRUE(waitTask(pair.a->setLocalDescription(offer->value))->ok());
        break;
    }
    case Stage::Connecting:
        ASSERT_EQ(pair.negotiate(), QString());
        break;
    case Stage::Connected:
        ASSERT_EQ(pair.negotiate(), QString());
        ASSERT_TRUE(pair.waitConnected());
        break;
    case Stage::ChannelOpenAndBusy: {
        ASSERT_EQ(pair.negotiate(), QString());
        ASSERT_TRUE(waitFor([&] { return channel->readyState() == DataChannelState::Open; }));
        const QByteArray block(64 * 1024, 'x');
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(channel->send(block).ok());
        }
        break;
    }
    }
    pair.a->close();
    pair.b->close();
}

class LifecycleTest : public ::testing::TestWithParam<StageCase> {};

TEST_P(LifecycleTest, RepeatedOpenCloseLeavesNothingBehind) {
    // One warm-up cycle loads the plug-ins and starts GStreamer's process-wide
    // helpers (SCTP stack, thread pools) that live as long as the process.
    runCycle(GetParam().stage);
    ASSERT_TRUE(waitFor([] { return PeerConnection::liveEngineCount() == 0; }, 10000));
    const int threadsBefore = threadCount();
    const int descriptorsBefore = descriptorCount();

    constexpr int cycles = 8;
    for (int i = 0; i < cycles; ++i) {
        runCycle(GetParam().stage);
        if (HasFatalFailure()) {
            return;
        }
    }
    ASSERT_TRUE(waitFor([] { return PeerConnection::liveEngineCount() == 0; }, 10000))
        << PeerConnection::liveEngineCount() << " pipelines still alive";
    // Thread-pool threads linger for a moment after their last task.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsBefore; }, 20000))
        << "threads " << threadsBefore << " -> " << threadCount();
    EXPECT_TRUE(waitFor([&] { return descriptorCount() <= descriptorsBefore; }, 5000))
        << "descriptors " << descriptorsBefore << " -> " << descriptorCount();
}

INSTANTIATE_TEST_SUITE_P(Stages, LifecycleTest,
                         ::testing::Values(StageCase{"Fresh", Stage::Fresh}, StageCase{"OfferSet", Stage::OfferSet},
                                           StageCase{"Connecting", Stage::Connecting},
                                           StageCase{"Connected", Stage::Connected},
                                           StageCase{"ChannelOpenAndBusy", Stage::ChannelOpenAndBusy}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lifecycle, PendingOperationsFailWhenClosed) {
    PeerConnection pc(loopbackConfiguration());
    ASSERT_NE(pc.createDataChannel(QStringLiteral("data")), nullptr);
    auto offer = pc.createOffer();
    pc.close();
    auto result = waitTask(std::move(offer));
    ASSERT_TRUE(result.has_value()) << "a pending operation was left hanging";
    // Either webrtcbin answered before the close or the close failed it.
    if (!result->ok()) {
        EXPECT_EQ(result->error, QStringLiteral("peer connection closed"));
    }
}

}  // namespace
}  // namespace corvane::rtc::test
