// Two real webrtcbin peers on loopback: negotiation in every candidate order,
// the channel options, message integrity and buffered-amount flow control.
#include "peer_pair.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <glib.h>

#include "webrtc/internal/sctp_send_wait.h"

namespace corvane::rtc::test {
namespace {

struct OrderCase {
    const char* name;
    CandidateOrder order;
};

class NegotiationTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NegotiationTest, ConnectsAndCarriesMessagesBothWays) {
    PeerPair pair;
    DataChannel* onA = pair.a->createDataChannel(QStringLiteral("data"));
    ASSERT_NE(onA, nullptr);
    QList<PeerConnectionState> statesOfB;
    QObject::connect(pair.b.get(), &PeerConnection::connectionStateChanged,
                     [&](PeerConnectionState s) { statesOfB << s; });

    ASSERT_EQ(pair.negotiate(GetParam().order), QString());
    ASSERT_TRUE(pair.waitConnected());
    EXPECT_EQ(pair.a->iceConnectionState() == IceConnectionState::Connected ||
                  pair.a->iceConnectionState() == IceConnectionState::Completed,
              true);
    EXPECT_EQ(pair.a->signalingState(), SignalingState::Stable);
    EXPECT_TRUE(statesOfB.contains(PeerConnectionState::Connecting));
    EXPECT_EQ(statesOfB.last(), PeerConnectionState::Connected);

    ASSERT_TRUE(waitFor([&] { return !pair.announcedOnB.isEmpty() && onA->readyState() == DataChannelState::Open; }));
    DataChannel* onB = pair.announcedOnB.first();
    EXPECT_EQ(onB->label(), QStringLiteral("data"));
    EXPECT_EQ(onB->readyState(), DataChannelState::Open);

    QStringList gotOnB;
    QList<QByteArray> gotOnA;
    QObject::connect(onB, &DataChannel::textMessage, [&](const QString& t) { gotOnB << t; });
    QObject::connect(onA, &DataChannel::binaryMessage, [&](const QByteArray& b) { gotOnA << b; });
    EXPECT_TRUE(onA->send(QStringLiteral("привет")).ok());
    EXPECT_TRUE(onB->send(QByteArray("\x00\x01\xff", 3)).ok());
    ASSERT_TRUE(waitFor([&] { return gotOnB.size() == 1 && gotOnA.size() == 1; }));
    EXPECT_EQ(gotOnB.first(), QStringLiteral("привет"));
    EXPECT_EQ(gotOnA.first(), QByteArray("\x00\x01\xff", 3));
}

INSTANTIATE_TEST_SUITE_P(CandidateOrders, NegotiationTest,
                         ::testing::Values(OrderCase{"Trickle", CandidateOrder::Trickle},
                                           OrderCase{"BeforeRemoteDescription", CandidateOrder::BeforeRemoteDescription},
                                           OrderCase{"AfterRemoteDescription", CandidateOrder::AfterRemoteDescription}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OptionCase {
    const char* name;
    DataChannelInit init;
};

class ChannelOptionTest : public ::testing::TestWithParam<OptionCase> {};

DataChannelInit options(bool ordered, std::optional<int> retransmits, std::optional<int> lifetime) {
    DataChannelInit init;
    init.ordered = ordered;
    init.maxRetransmits = retransmits;
    init.maxPacketLifeTime = lifetime;
    init.protocol = QStringLiteral("sctp");
    return init;
}

TEST_P(ChannelOptionTest, PartnerSeesTheOptionsAndMessagesArrive) {
    const DataChannelInit& init = GetParam().init;
    PeerPair pair;
    DataChannel* onA = pair.a->createDataChannel(QStringLiteral("opt"), init);
    ASSERT_NE(onA, nullptr);
    ASSERT_EQ(pair.negotiate(), QString());
    ASSERT_TRUE(waitFor([&] { return !pair.announcedOnB.isEmpty() && onA->readyState() == DataChannelState::Open; }));
    DataChannel* onB = pair.announcedOnB.first();

    for (DataChannel* c : {onA, onB}) {
        EXPECT_EQ(c->ordered(), init.ordered);
        EXPECT_EQ(c->maxRetransmits(), init.maxRetransmits);
        EXPECT_EQ(c->maxPacketLifeTime(), init.maxPacketLifeTime);
        EXPECT_EQ(c->protocol(), QStringLiteral("sctp"));
    }

    constexpr int count = 200;
    QStringList received;
    QObject::connect(onB, &DataChannel::textMessage, [&](const QString& t) { received << t; });
    QStringList sent;
    for (int i = 0; i < count; ++i) {
        sent << QString::number(i);
        ASSERT_TRUE(onA->send(sent.last()).ok());
    }
    // Loopback loses nothing, so even the partial-reliability channels
    // deliver everything; only ordered ones must keep the order.
    ASSERT_TRUE(waitFor([&] { return received.size() == count; }));
    if (init.ordered) {
        EXPECT_EQ(received, sent);
    } else {
        QStringList sorted = received;
        std::sort(sorted.begin(), sorted.end(), [](const QString& x, const QString& y) { return x.toInt() < y.toInt(); });
        EXPECT_EQ(sorted, sent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, ChannelOptionTest,
    ::testing::Values(OptionCase{"OrderedReliable", options(true, std::nullopt, std::nullopt)},
                      OptionCase{"OrderedNoRetransmit", options(true, 0, std::nullopt)},
                      OptionCase{"UnorderedFiveRetransmits", options(false, 5, std::nullopt)},
                      OptionCase{"OrderedLifetime", options(true, std::nullopt, 500)}),
    [](const auto& info) { return std::string(info.param.name); });

class ConnectedPair : public ::testing::Test {
protected:
    void SetUp() override {
        pair = std::make_unique<PeerPair>();
        onA = pair->a->createDataChannel(QStringLiteral("data"));
        ASSERT_NE(onA, nullptr);
        ASSERT_EQ(pair->negotiate(), QString());
        ASSERT_TRUE(waitFor([&] { return !pair->announcedOnB.isEmpty() && onA->readyState() == DataChannelState::Open; }));
        onB = pair->announcedOnB.first();
    }

    std::unique_ptr<PeerPair> pair;
    DataChannel* onA = nullptr;
    DataChannel* onB = nullptr;
};

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    return out;
}

TEST_F(ConnectedPair, LargestMessageArrivesIntact) {
    const QByteArray message = randomBytes(64 * 1024, 7);
    QByteArray got;
    QObject::connect(onB, &DataChannel::binaryMessage, [&](const QByteArray& b) { got = b; });
    ASSERT_TRUE(onA->send(message).ok());
    ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, message);
}

TEST_F(ConnectedPair, TenMegabyteStreamArrivesIntactWithFlowControl) {
    constexpr qsizetype chunk = 64 * 1024;
    constexpr qsizetype total = 10 * 1000 * 1000;
    constexpr quint64 highWater = 1024 * 1024;
    onA->setBufferedAmountLowThreshold(256 * 1024);
    EXPECT_EQ(onA->bufferedAmountLowThreshold(), 256u * 1024u);

    QCryptographicHash sentHash(QCryptographicHash::Sha256);
    QCryptographicHash gotHash(QCryptographicHash::Sha256);
    qsizetype received = 0;
    QObject::connect(onB, &DataChannel::binaryMessage, [&](const QByteArray& b) {
        gotHash.addData(b);
        received += b.size();
    });
    int lowEvents = 0;
    QObject::connect(onA, &DataChannel::bufferedAmountLow, [&] { ++lowEvents; });

    quint64 peakBuffered = 0;
    qsizetype sent = 0;
    quint32 seed = 1;
    while (sent < total) {
        if (onA->bufferedAmount() > highWater) {
            const int before = lowEvents;
            ASSERT_TRUE(waitFor([&] { return lowEvents > before; }, 15000)) << "bufferedAmountLow never came";
            continue;
        }
        const QByteArray piece = randomBytes(std::min(chunk, total - sent), seed++);
        ASSERT_TRUE(onA->send(piece).ok());
        sentHash.addData(piece);
        sent += piece.size();
        peakBuffered = std::max(peakBuffered, onA->bufferedAmount());
    }
    ASSERT_TRUE(waitFor([&] { return received == total; }, 60000)) << received << " of " << total;
    EXPECT_EQ(gotHash.result(), sentHash.result());
    EXPECT_GT(peakBuffered, 0u) << "bufferedAmount never rose";
    EXPECT_GT(lowEvents, 0);
    EXPECT_TRUE(waitFor([&] { return onA->bufferedAmount() == 0; }));
}

TEST_F(ConnectedPair, ClosingOneSideClosesTheOther) {
    bool channelClosed = false;
    QObject::connect(onB, &DataChannel::closed, [&] { channelClosed = true; });
    pair->a->close();
    EXPECT_EQ(pair->a->connectionState(), PeerConnectionState::Closed);
    EXPECT_EQ(onA->readyState(), DataChannelState::Closed);
    EXPECT_FALSE(onA->send(QStringLiteral("late")).ok());
    ASSERT_TRUE(waitFor(
        [&] {
            const auto s = pair->b->connectionState();
            return s == PeerConnectionState::Closed || s == PeerConnectionState::Failed ||
                   s == PeerConnectionState::Disconnected;
        },
        60000))
        << "partner state " << toString(pair->b->connectionState()).toStdString();
    EXPECT_TRUE(channelClosed);
}

// The stream test above fills SCTP's send buffer; without the shortened
// waits it stalls 100 ms each time the whole buffer is in flight.
TEST(SctpSendWaits, AreShortenedForTheSctpPluginOnlyInThisProcess) {
    EXPECT_TRUE(detail::sctpSendWaitsShortened()) << "the executable does not export its g_cond_wait_until";

    // Any other caller waits its whole time and is told it timed out.
    GMutex mutex;
    GCond cond;
    g_mutex_init(&mutex);
    g_cond_init(&cond);
    g_mutex_lock(&mutex);
    const gint64 start = g_get_monotonic_time();
    const gint64 until = start + 50000;
    bool signalled = false;
    while (g_get_monotonic_time() < until) {
        signalled = g_cond_wait_until(&cond, &mutex, until);
    }
    g_mutex_unlock(&mutex);
    g_cond_clear(&cond);
    g_mutex_clear(&mutex);
    EXPECT_FALSE(signalled);
    EXPECT_GE(g_get_monotonic_time() - start, 50000);
}

TEST(PeerConnectionStates, SignalingStateFollowsTheOfferAndTheAnswer) {
    PeerPair pair;
    ASSERT_NE(pair.a->createDataChannel(QStringLiteral("data")), nullptr);
    QList<SignalingState> seenOnA;
    QList<SignalingState> seenOnB;
    QObject::connect(pair.a.get(), &PeerConnection::signalingStateChanged, [&](SignalingState s) { seenOnA << s; });
    QObject::connect(pair.b.get(), &PeerConnection::signalingStateChanged, [&](SignalingState s) { seenOnB << s; });
    auto reached = [](PeerConnection* pc, SignalingState state) {
        return waitFor([&] { return pc->signalingState() == state; }, 5000);
    };

    auto offer = waitTask(pair.a->createOffer());
    ASSERT_TRUE(offer && offer->ok());
    ASSERT_TRUE(waitTask(pair.a->setLocalDescription(offer->value))->ok());
    EXPECT_TRUE(reached(pair.a.get(), SignalingState::HaveLocalOffer)) << toString(pair.a->signalingState()).toStdString();
    ASSERT_TRUE(waitTask(pair.b->setRemoteDescription(offer->value))->ok());
    EXPECT_TRUE(reached(pair.b.get(), SignalingState::HaveRemoteOffer)) << toString(pair.b->signalingState()).toStdString();

    auto answer = waitTask(pair.b->createAnswer());
    ASSERT_TRUE(answer && answer->ok());
    ASSERT_TRUE(waitTask(pair.b->setLocalDescription(answer->value))->ok());
    ASSERT_TRUE(waitTask(pair.a->setRemoteDescription(answer->value))->ok());
    EXPECT_TRUE(reached(pair.a.get(), SignalingState::Stable));
    EXPECT_TRUE(reached(pair.b.get(), SignalingState::Stable));
    EXPECT_EQ(seenOnA, (QList<SignalingState>{SignalingState::HaveLocalOffer, SignalingState::Stable}));
    EXPECT_EQ(seenOnB, (QList<SignalingState>{SignalingState::HaveRemoteOffer, SignalingState::Stable}));
}

TEST(PeerConnectionErrors, BadInputFailsWithReadableMessages) {
    PeerConnection pc(loopbackConfiguration());
    ASSERT_EQ(pc.initError(), QString());
    auto garbage = waitTask(pc.setRemoteDescription({QStringLiteral("offer"), QStringLiteral("not sdp at all")}));
    ASSERT_TRUE(garbage.has_value());
    EXPECT_FALSE(garbage->ok());
    EXPECT_FALSE(garbage->error.isEmpty());

    auto badType = waitTask(pc.setRemoteDescription({QStringLiteral("bogus"), QStringLiteral("v=0\r\n")}));
    ASSERT_TRUE(badType.has_value());
    EXPECT_TRUE(badType->error.contains(QStringLiteral("bogus")));

    auto badCandidate = waitTask(pc.addIceCandidate({QStringLiteral("hello"), QStringLiteral("0"), 0}));
    ASSERT_TRUE(badCandidate.has_value());
    EXPECT_FALSE(badCandidate->ok());

    auto endOfCandidates = waitTask(pc.addIceCandidate({QString(), QString(), std::nullopt}));
    ASSERT_TRUE(endOfCandidates.has_value());
    EXPECT_TRUE(endOfCandidates->ok());

    QString error;
    DataChannelInit both;
    both.maxRetransmits = 1;
    both.maxPacketLifeTime = 10;
    EXPECT_EQ(pc.createDataChannel(QStringLiteral("x"), both, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());

    DataChannel* notOpen = pc.createDataChannel(QStringLiteral("y"));
    ASSERT_NE(notOpen, nullptr);
    EXPECT_EQ(notOpen->readyState(), DataChannelState::Connecting);
    const Status sent = notOpen->send(QStringLiteral("too early"));
    EXPECT_FALSE(sent.ok());
    EXPECT_TRUE(sent.error.contains(QStringLiteral("not open")));

    pc.close();
    pc.close();
    auto afterClose = waitTask(pc.createOffer());
    ASSERT_TRUE(afterClose.has_value());
    EXPECT_EQ(afterClose->error, QStringLiteral("peer connection closed"));
    EXPECT_EQ(notOpen->readyState(), DataChannelState::Closed);
}

TEST(PeerConnectionErrors, AnswerWithoutOfferFails) {
    PeerConnection pc(loopbackConfiguration());
    auto answer = waitTask(pc.createAnswer());
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_FALSE(answer->error.isEmpty());
}

}  // namespace
}  // namespace corvane::rtc::test
