/*
 * Runs the echo-peer program as a child process and joins it to the local PeerConnection. Each
 * line LineSignaling emits is written to the child's stdin with a trailing newline. The child's
 * stdout is split into lines and fed back into handleLine. A signaling failure is kept as the last
 * error. The destructor closes stdin and waits, killing the child if it does not exit in 5 s.
 */
#include "remote_peer.h"

namespace corvane::rtc::test {

RemotePeer::RemotePeer(const QString& program, PeerConnection* local)
    : signaling_(new LineSignaling(local, [this](const QByteArray& line) { process_.write(line + '\n'); })) {
    QObject::connect(signaling_, &LineSignaling::failed, [this](const QString& why) { error_ = why; });
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
        pending_ += process_.readAllStandardOutput();
        qsizetype newline;
        // Only complete lines are handled. A partial line stays in pending_ until the rest of it
        // arrives.
        while ((newline = pending_.indexOf('\n')) >= 0) {
            signaling_->handleLine(pending_.left(newline));
            pending_.remove(0, newline + 1);
        }
    });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {});
    process_.waitForStarted(5000);
}

RemotePeer::~RemotePeer() {
    // Dropping the connections first stops output read during shutdown from reaching signaling
    // handlers.
    QObject::disconnect(&process_, nullptr, nullptr, nullptr);
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

}  // namespace corvane::rtc::test
