// Sessions for admission's tests: they record what admission asks of them
// and start (or fail to start) at once.
#pragma once

#include <QJsonObject>
#include <QList>
#include <functional>
#include <memory>

#include "app/session/admission_ports.h"

namespace corvane::test {

// Starts at once: start() returns a failure status when the factory's failStart was set and
// success otherwise, and handleSignal only appends each payload to received so a test can read it
// back.
class FakeSession : public AdmittedSession {
public:
    FakeSession(SessionRequest request, std::function<void()> closed, bool failStart,
                int& destroyed)
        : request(std::move(request)),
          closed_(std::move(closed)),
          failStart_(failStart),
          destroyed_(destroyed) {}
    // Raises the factory's counter, so a test can see when admission has dropped a session.
    ~FakeSession() override { ++destroyed_; }
    QCoro::Task<rtc::Status> start() override {
        co_return failStart_ ? rtc::Status::failure(QStringLiteral("no ICE")) : rtc::Status{};
    }
    QCoro::Task<> close() override {
        // The flag makes the closed callback run at most once, however often close() is called.
        if (!closedOnce_) {
            closedOnce_ = true;
            closed_();
        }
        co_return;
    }
    void handleSignal(const QJsonObject& data) override { received.append(data); }
    RtcSession* rtcSession() override { return nullptr; }

    SessionRequest request;
    QList<QJsonObject> received;

private:
    std::function<void()> closed_;
    bool failStart_;
    bool closedOnce_ = false;
    // Refers to FakeSessions::destroyed, so the factory must outlive every session it created.
    int& destroyed_;
};

class FakeSessions : public SessionFactory {
public:
    std::unique_ptr<AdmittedSession> create(const SessionRequest& request,
                                            std::function<void()> closed) override {
        auto session =
            std::make_unique<FakeSession>(request, std::move(closed), failStart, destroyed);
        // The caller takes ownership and the list keeps a raw pointer, which is only valid while
        // destroyed has not counted that session.
        created.append(session.get());
        return session;
    }
    QList<FakeSession*> created;
    // Read at each create(), so changing it affects only sessions made afterwards.
    bool failStart = false;
    int destroyed = 0;
};

}  // namespace corvane::test
