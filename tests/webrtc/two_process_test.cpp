// A peer in this process and one in a child process, joined on loopback.
#include "remote_peer.h"
#include "peer_pair.h"
#include "wait_task.h"

#include "webrtc/data_channel.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace corvane::rtc::test {
namespace {

TEST(TwoProcesses, MessagesTravelBothWaysAndCloseReachesThePartner) {
    PeerConnection local(loopbackConfiguration());
    DataChannel* echo = local.createDataChannel(QStringLiteral("echo"));
    ASSERT_NE(echo, nullptr);
    // The child process is the executable named by the CORVANE_ECHO_PEER build definition; `local`
    // is passed as the peer it joins.
    RemotePeer remote(QStringLiteral(CORVANE_ECHO_PEER), &local);
    ASSERT_TRUE(remote.started());
    remote.offer();
    // Allows 30 s rather than the default 20 s, still scaled by slowed(). On failure it prints the
    // remote side's last error.
    ASSERT_TRUE(waitFor([&] { return echo->readyState() == DataChannelState::Open; }, 30000))
        << remote.lastError().toStdString();
    EXPECT_EQ(local.connectionState(), PeerConnectionState::Connected);

    QStringList texts;
    QList<QByteArray> blobs;
    QObject::connect(echo, &DataChannel::textMessage, [&](const QString& t) { texts << t; });
    QObject::connect(echo, &DataChannel::binaryMessage, [&](const QByteArray& b) { blobs << b; });
    // The 64 KiB buffer is filled with a fixed-seed random sequence, so runs are repeatable. size
    // / 4 quint32 words fill it exactly.
    QByteArray big(64 * 1024, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    // Twenty numbered texts go before the blob; the echo must return them complete and in order,
    // and the blob byte for byte.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(echo->send(QString::number(i)).ok());
    }
    ASSERT_TRUE(echo->send(big).ok());
    ASSERT_TRUE(waitFor([&] { return texts.size() == 20 && blobs.size() == 1; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(texts[i], QString::number(i));
    }
    EXPECT_EQ(blobs.first(), big);

    auto report = waitTask(local.getStats());
    ASSERT_TRUE(report && report->ok());
    EXPECT_TRUE(std::any_of(report->value.begin(), report->value.end(),
                            [](const StatsEntry& e) { return e.type == QLatin1String("candidate-pair"); }));

    // The partner process ends: its channels close here at once.
    remote.process().closeWriteChannel();
    // The child must exit within 10 s before the test checks that the channel's close reaches this
    // side.
    ASSERT_TRUE(remote.process().waitForFinished(10000));
    EXPECT_TRUE(waitFor([&] { return echo->readyState() == DataChannelState::Closed; }, 15000));
}

}  // namespace
}  // namespace corvane::rtc::test
