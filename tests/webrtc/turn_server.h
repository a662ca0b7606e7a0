// A private coturn on loopback for relay tests, stopped with the object.
#pragma once

#include <QString>
#include <sys/types.h>

namespace corvane::rtc::test {

class TurnServer {
public:
    // Starts "turnserver" on 127.0.0.1 with one long-term user; check
    // running() afterwards (false also when coturn is not installed).
    TurnServer();
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    static bool installed();
    bool running() const { return pid_ > 0 && port_ > 0; }
    QString url() const { return QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port_); }
    QString username() const { return QStringLiteral("corvane"); }
    QString credential() const { return QStringLiteral("relay-test-secret"); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace corvane::rtc::test
