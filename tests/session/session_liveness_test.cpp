// The liveness watch on a driven clock: which silence limit applies, what
// the controller does when the partner is gone, and when the host watches.
#include "manual_timers.h"

#include "app/session/session_liveness.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

struct Watch {
    ManualTimers timers;
    QStringList log;
    QStringList stalls;
    SessionLiveness liveness{timers, [this](const QString& text) { log << text; },
                             [this](const QString& reason) { stalls << reason; }};

    // One check after `by` more silence.
    void checkAfter(std::chrono::milliseconds by) {
        timers.advance(by);
        timers.fire(SessionLiveness::kCheckInterval);
    }
};

TEST(SessionLiveness, TheLimitCountsFromTheLastSignOfLife) {
    struct Case {
        const char* name;
        bool partnerSpoke;  // else the connection came up, which is no message of the partner
        std::chrono::milliseconds limit;
        const char* reason;
        const char* line;
    };
    const Case cases[] = {
        {"connected", false, 45s, "связь не установилась", "Связь не установилась за 45 с — закрываю сессию"},
        {"message", true, 10s, "партнёр не отвечает", "Партнёр не отвечает: пульс пропал — закрываю сессию"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watch watch;
        watch.liveness.startWatching();
        watch.checkAfter(40s);
        if (c.partnerSpoke) {
            watch.liveness.partnerSpoke();
        } else {
            watch.liveness.restartSilence();
        }
        watch.checkAfter(c.limit - 1ms);
        EXPECT_TRUE(watch.stalls.isEmpty());
        watch.checkAfter(1ms);
        EXPECT_EQ(watch.stalls, QStringList{c.reason});
        EXPECT_EQ(watch.log, QStringList{c.line});
        // Given up once: the check is gone.
        EXPECT_EQ(watch.timers.live(SessionLiveness::kCheckInterval), 0);
    }
}

// The host gives up on a silent controller only once that controller has
// shown that it sends heartbeats; one that never does (or whose session was
// stopped first) is never given up for silence.
TEST(SessionLiveness, TheHostWatchesFromTheControllersFirstHeartbeat) {
    Watch watch;
    watch.liveness.watchFromFirstHeartbeat();
    watch.liveness.partnerSpoke();  // input, say, but no heartbeat
    EXPECT_EQ(watch.timers.live(SessionLiveness::kCheckInterval), 0);
    watch.checkAfter(60s);
    EXPECT_TRUE(watch.stalls.isEmpty());

    watch.liveness.partnerSpoke();
    watch.liveness.heartbeatHeard();
    watch.liveness.heartbeatHeard();
    EXPECT_EQ(watch.timers.live(SessionLiveness::kCheckInterval), 1);
    watch.checkAfter(SessionLiveness::kSilenceLimit - 1ms);
    EXPECT_TRUE(watch.stalls.isEmpty());
    watch.checkAfter(1ms);
    EXPECT_EQ(watch.stalls, QStringList{"партнёр не отвечает"});
    EXPECT_EQ(watch.log, QStringList{"Партнёр не отвечает: пульс пропал — закрываю сессию"});
    // A late heartbeat does not start the given-up check again.
    watch.liveness.heartbeatHeard();
    EXPECT_EQ(watch.timers.live(SessionLiveness::kCheckInterval), 0);

    Watch stopped;
    stopped.liveness.watchFromFirstHeartbeat();
    stopped.liveness.stop();
    stopped.liveness.partnerSpoke();
    stopped.liveness.heartbeatHeard();
    EXPECT_EQ(stopped.timers.live(SessionLiveness::kCheckInterval), 0);
}

}  // namespace
}  // namespace corvane::test
