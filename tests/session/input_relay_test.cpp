// The host's side of the input relay on a driven clock: view-only drops
// every record unread, and the "input" channel's pauses and slow handling
// are logged at their limits.
#include "manual_timers.h"

#include "app/session/input_relay.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Records what it is handed; handling takes as long as the test says.
class TimedInput : public SessionInput {
public:
    TimedInput(ManualTimers& timers, QStringList& handled) : timers_(timers), handled_(handled) {}
    void handle(const QString& text) override {
        handled_ << text;
        timers_.advance(takes);
    }
    void setViaService(bool) override {}
    bool viaService() const override { return false; }

    std::chrono::milliseconds takes{0};

private:
    ManualTimers& timers_;
    QStringList& handled_;
};

struct Host {
    ManualTimers timers;
    QStringList handled;
    QStringList log;
    bool viewOnly = false;
    std::unique_ptr<TimedInput> made = std::make_unique<TimedInput>(timers, handled);
    TimedInput* input = made.get();
    InputRelay relay{timers, [this] { return viewOnly; }, std::move(made), [this](const QString& text) { log << text; }};
};

TEST(InputRelayHost, ViewOnlyDropsBothChannelsUnread) {
    Host host;
    host.viewOnly = true;
    host.relay.receiveInput(QStringLiteral(R"({"t":"k","vk":65,"d":true})"));
    host.relay.receiveMove(QStringLiteral(R"({"t":"m","x":0.5,"y":0.5})"));
    EXPECT_TRUE(host.handled.isEmpty());

    host.viewOnly = false;
    host.relay.receiveMove(QStringLiteral(R"({"t":"m","x":0.5,"y":0.5})"));
    EXPECT_EQ(host.handled, QStringList{R"({"t":"m","x":0.5,"y":0.5})"});
}

TEST(InputRelayHost, LogsPausesAndSlowHandlingBeyondTheirLimits) {
    Host host;
    const QString key = QStringLiteral(R"({"t":"k","vk":65,"d":true})");
    // The first record has no pause before it, however late it comes.
    host.timers.advance(5s);
    host.relay.receiveInput(key);
    host.timers.advance(200ms);
    host.relay.receiveInput(key);
    EXPECT_TRUE(host.log.isEmpty());
    host.timers.advance(201ms);
    host.relay.receiveInput(key);
    EXPECT_EQ(host.log, QStringList{"Ввод: пауза 201 мс между событиями"});

    // Moves are not measured.
    host.input->takes = 80ms;
    host.relay.receiveMove(QStringLiteral(R"({"t":"m","x":0.5,"y":0.5})"));
    host.log.clear();
    host.input->takes = 50ms;
    host.relay.receiveInput(key);
    EXPECT_TRUE(host.log.isEmpty());
    host.input->takes = 51ms;
    host.relay.receiveInput(key);
    // The record's type only: what was typed stays out of the log.
    EXPECT_EQ(host.log, QStringList{QStringLiteral("Ввод: исполнение заняло 51 мс (k)")});
    EXPECT_EQ(host.handled.size(), 6);
}

}  // namespace
}  // namespace corvane::test
