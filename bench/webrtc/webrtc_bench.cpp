// WebRTC layer figures on loopback: data-channel throughput (reliable, 64 KiB
// messages) and round trip of small messages to a peer in another process,
// and memory per idle connected peer connection. Prints the figures; goals:
// at least 30 MB/s and under 1 ms median round trip.
#include "peer_pair.h"
#include "remote_peer.h"
#include "wait_task.h"

#include "webrtc/data_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace corvane::rtc;
using namespace corvane::rtc::test;

namespace {

// A line "VmRSS:   123456 kB" gives 123456. The result is 0 when the file or the line is missing.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Only a partner that started is sent the offer. Success is spinUntil's result for the channel
// reaching Open within 30000 ms.
bool connectRemote(RemotePeer& remote, DataChannel* channel) {
    if (!remote.started()) {
        return false;
    }
    remote.offer();
    return spinUntil([&] { return channel->readyState() == DataChannelState::Open; }, 30000);
}

void throughput(const QString& peer) {
    PeerConnection local(loopbackConfiguration());
    DataChannel* sink = local.createDataChannel(QStringLiteral("sink"));
    RemotePeer remote(peer, &local);
    if (!connectRemote(remote, sink)) {
        std::printf("throughput: connection failed\n");
        return;
    }
    // 200 MiB in 64 KiB blocks is 3200 sends.
    constexpr qint64 total = 200LL * 1024 * 1024;
    const QByteArray block(64 * 1024, 'x');
    sink->setBufferedAmountLowThreshold(1024 * 1024);
    bool low = false;
    QObject::connect(sink, &DataChannel::bufferedAmountLow, [&] { low = true; });
    QString reply;
    // Holds the partner's reply. Its second space-separated word is printed as the byte count the
    // partner received.
    QObject::connect(sink, &DataChannel::textMessage, [&](const QString& t) { reply = t; });
    QElapsedTimer timer;
    timer.start();
    for (qint64 sent = 0; sent < total; sent += block.size()) {
        // Above 4 MiB queued, sending pauses until bufferedAmountLow reports the queue drained to
        // the 1 MiB threshold, for up to 30 s per pause. low is cleared first so that an earlier
        // signal cannot end the wait.
        if (sink->bufferedAmount() > 4 * 1024 * 1024) {
            low = false;
            spinUntil([&] { return low; }, 30000);
        }
        sink->send(block);
    }
    // The partner answers once everything before the question has arrived.
    sink->send(QStringLiteral("count?"));
    spinUntil([&] { return !reply.isEmpty(); }, 120000);
    // The time includes waiting for the reply, so the rate covers delivery and not just queuing.
    // For example, 209.7 MB in 5 s prints 41.9 MB/s.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("throughput: %.1f MB/s (%lld MiB reliable, 64 KiB messages, partner got %s bytes, two processes)\n",
                double(total) / 1e6 / seconds, total / (1024 * 1024),
                qPrintable(reply.section(u' ', 1)));
}

void roundTrip(const QString& peer) {
    PeerConnection local(loopbackConfiguration());
    DataChannel* echo = local.createDataChannel(QStringLiteral("echo"));
    RemotePeer remote(peer, &local);
    if (!connectRemote(remote, echo)) {
        std::printf("round trip: connection failed\n");
        return;
    }
    int answers = 0;
    QObject::connect(echo, &DataChannel::textMessage, [&](const QString&) { ++answers; });
    QList<double> samples;
    QElapsedTimer timer;
    // Only one ping is in flight at a time, and each waits up to 5 s for the answer count to grow.
    // A timeout ends the series, so fewer than 1000 samples may be printed.
    for (int i = 0; i < 1000; ++i) {
        const int before = answers;
        timer.start();
        echo->send(QStringLiteral("ping"));
        if (!spinUntil([&] { return answers > before; }, 5000)) {
            break;
        }
        samples << double(timer.nsecsElapsed()) / 1e6;
    }
    std::sort(samples.begin(), samples.end());
    if (samples.isEmpty()) {
        std::printf("round trip: no answers\n");
        return;
    }
    // In the sorted samples, index size/2 is the median and index size*9/10 is the p90; with 1000
    // samples these are indices 500 and 900.
    std::printf("round trip: median %.3f ms, p90 %.3f ms, max %.3f ms (%lld small messages, two processes)\n",
                samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.last(),
                qlonglong(samples.size()));
}

void idleMemory() {
    constexpr int pairs = 10;
    {
        // This pair is built and destroyed first so that one-time costs stay out of the baseline.
        PeerPair warmUp;  // loads plug-ins and process-wide state
        warmUp.a->createDataChannel(QStringLiteral("data"));
        warmUp.negotiate();
        warmUp.waitConnected();
    }
    // The baseline is read only once no engine of the warm-up pair is still live.
    waitFor([] { return PeerConnection::liveEngineCount() == 0; }, 10000);
    const long before = residentKiB();
    std::vector<std::unique_ptr<PeerPair>> alive;
    for (int i = 0; i < pairs; ++i) {
        auto pair = std::make_unique<PeerPair>();
        pair->a->createDataChannel(QStringLiteral("data"));
        pair->negotiate();
        pair->waitConnected();
        alive.push_back(std::move(pair));
    }
    // Waits 2 s while processing events, so the idle connections settle before RSS is read.
    QTest::qWait(2000);
    const long after = residentKiB();
    // Each pair holds two connections, so the growth is divided by 20; for example, 100000 ->
    // 120000 KiB prints 1000 KiB.
    std::printf("memory: %.0f KiB per idle connected peer connection (%d connections, RSS %ld -> %ld KiB)\n",
                double(after - before) / (2.0 * pairs), 2 * pairs, before, after);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString peer = QStringLiteral(CORVANE_ECHO_PEER);
    throughput(peer);
    roundTrip(peer);
    idleMemory();
    return 0;
}
