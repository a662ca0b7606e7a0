/*
 * Checks that InputChannelHandler passes both the move channel and the input channel to an
 * InputInjector unless its viewOnly callback returns true, and that it logs timing measured by an
 * injected clock: gaps above 200 ms between input-channel messages and slow handling of a record.
 * The fixture wires the handler to an injector whose RecordingSink fills records; viewOnly and now
 * are plain fields that each test changes before sending messages.
 */
#include "app/host/input_channel_handler.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "app/host/input_injector.h"
#include "tests/input/recording_sink.h"

namespace corvane {
namespace {

class InputChannelHandlerTest : public ::testing::Test {
protected:
    // injector is declared before handler, so it is fully built before the handler takes a
    // reference to it.
    InputChannelHandlerTest()
        : injector(std::make_unique<test::RecordingSink>(records, true), {.log = [](const QString&) {}}),
          handler(injector, {.viewOnly = [this] { return viewOnly; },
                             .log = [this](const QString& line) { lines << line; },
                             .nowMs = [this] { return now; }}) {}

    test::RecordingSink::Log records;
    QStringList lines;
    bool viewOnly = false;
    qint64 now = 5000;
    InputInjector injector;
    InputChannelHandler handler;
};

TEST_F(InputChannelHandlerTest, BothChannelsReachTheInjector) {
    handler.onMoveMessage(R"({"t":"m","x":0.5,"y":0.5})");
    handler.onInputMessage(R"({"t":"k","vk":65,"d":true})");
    EXPECT_EQ(records.records.size(), 2u);
    EXPECT_TRUE(lines.isEmpty());
}

// The secure-attention request is counted in secureAttentions, not in records, so both counts must
// stay at zero.
TEST_F(InputChannelHandlerTest, ViewOnlyHostInjectsNothingWhateverComes) {
    viewOnly = true;
    handler.onMoveMessage(R"({"t":"m","x":0.5,"y":0.5})");
    handler.onInputMessage(R"({"t":"b","b":0,"d":true,"x":0.5,"y":0.5})");
    handler.onInputMessage(R"({"t":"sas"})");
    handler.onInputMessage(R"({"t":"combo","keys":[17,16,27]})");
    EXPECT_TRUE(records.records.empty());
    EXPECT_EQ(records.secureAttentions, 0);
    EXPECT_TRUE(lines.isEmpty());
}

// The first input message sets the start at 5000. At 5200 the 200 ms gap is not logged; at 5401 a
// gap of 201 is. The move at 5551 is ignored, so at 5651 the gap measured from 5401 is 250.
TEST_F(InputChannelHandlerTest, LogsPausesOnInputAboveTwoHundredMilliseconds) {
    handler.onInputMessage(R"({"t":"k","vk":65,"d":true})");  // the first one never counts
    now += 200;
    handler.onInputMessage(R"({"t":"k","vk":65,"d":false})");
    now += 201;
    handler.onInputMessage(R"({"t":"k","vk":66,"d":true})");
    // Moves neither count nor reset the pause.
    now += 150;
    handler.onMoveMessage(R"({"t":"m","x":0.5,"y":0.5})");
    now += 100;
    handler.onInputMessage(R"({"t":"k","vk":66,"d":false})");
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Ввод: пауза 201 мс между событиями"),
                                  QStringLiteral("Ввод: пауза 250 мс между событиями")}));
}

// SlowSink advances the clock by 51 ms per sent record, so the key record's handling is logged
// along with its text. The "sas" record goes through secureAttention, which leaves the clock
// alone, so it adds no line.
TEST(InputChannelHandler, LogsSlowHandlingWithTheRecord) {
    test::RecordingSink::Log records;
    QStringList lines;
    qint64 now = 0;
    // A sink that takes 51 ms of the driven clock per record.
    class SlowSink final : public NativeInputSink {
    public:
        explicit SlowSink(qint64& now) : now_(now) {}
        void send(const NativeInput&) override { now_ += 51; }
        bool secureAttention() override { return true; }

    private:
        qint64& now_;
    };
    InputInjector injector(std::make_unique<SlowSink>(now), {.log = [](const QString&) {}});
    InputChannelHandler handler(injector, {.viewOnly = [] { return false; },
                                           .log = [&](const QString& line) { lines << line; },
                                           .nowMs = [&] { return now; }});
    handler.onInputMessage(R"({"t":"k","vk":65,"d":true})");
    handler.onInputMessage(R"({"t":"sas"})");
    EXPECT_EQ(lines, QStringList{QStringLiteral(R"(Ввод: исполнение заняло 51 мс ({"t":"k","vk":65,"d":true}))")});
}

}  // namespace
}  // namespace corvane
