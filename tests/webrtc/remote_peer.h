// Starts the echo peer as a child process and joins a local PeerConnection
// to it through LineSignaling over its stdin/stdout.
#pragma once

#include "line_signaling.h"

#include <QProcess>
#include <memory>

namespace corvane::rtc::test {

class RemotePeer {
public:
    // `program`: path of webrtc_echo_peer.
    RemotePeer(const QString& program, PeerConnection* local);
    ~RemotePeer();

    bool started() const { return process_.state() == QProcess::Running; }
    void offer() { signaling_->startOffer(); }
    QString lastError() const { return error_; }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    LineSignaling* signaling_;
    QByteArray pending_;
    QString error_;
};

}  // namespace corvane::rtc::test
