#include "app/host/input_injector.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "tests/input/recording_sink.h"

namespace corvane {
namespace {

using test::key;
using test::mouse;
using test::RecordingSink;

constexpr uint32_t kAbsMove = 0x8001;

struct Case {
    const char* name;
    const char* text;
    std::vector<NativeInput> expected;
};

class InputInjectorRecords : public ::testing::TestWithParam<Case> {};

TEST_P(InputInjectorRecords, InjectsExactlyTheseRecords) {
    RecordingSink::Log log;
    InputInjector injector(std::make_unique<RecordingSink>(log, true), {.log = [](const QString&) {}});
    injector.handle(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(log.records, GetParam().expected);
}

const Case kCases[] = {
    {"MoveCorner", R"({"t":"m","x":1.0,"y":0.0})", {mouse(65535, 0, kAbsMove)}},
    {"MoveClampedAbove", R"({"t":"m","x":1.7,"y":0.5})", {mouse(65535, 32768, kAbsMove)}},
    {"MoveClampedBelow", R"({"t":"m","x":-0.2,"y":0.25})", {mouse(0, 16384, kAbsMove)}},
    {"MoveWithoutY", R"({"t":"m","x":0.5})", {}},
    {"MoveWithStringX", R"({"t":"m","x":"0.5","y":0.5})", {}},
    {"LeftPress", R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.5})", {mouse(16384, 32768, 0x8003)}},
    {"RightRelease", R"({"t":"b","b":1,"d":false,"x":0.5,"y":0.5})", {mouse(32768, 32768, 0x8011)}},
    {"MiddlePress", R"({"t":"b","b":2,"d":true,"x":0.0,"y":1.0})", {mouse(0, 65535, 0x8021)}},
    {"MiddleRelease", R"({"t":"b","b":2,"d":false,"x":0.0,"y":1.0})", {mouse(0, 65535, 0x8041)}},
    {"ButtonOutOfRange", R"({"t":"b","b":3,"d":true,"x":0.5,"y":0.5})", {}},
    {"PressFlagAsStringIsRelease", R"({"t":"b","b":0,"d":"true","x":0.5,"y":0.5})", {mouse(32768, 32768, 0x8005)}},
    {"ButtonNotInteger", R"({"t":"b","b":0.5,"d":true,"x":0.5,"y":0.5})", {}},
    {"ButtonWithoutPosition", R"({"t":"b","b":0,"d":true})", {}},
    {"WheelNegative", R"({"t":"w","dy":-120})", {mouse(0, 0, 0x0800, -120)}},
    {"WheelTruncated", R"({"t":"w","dy":100.9})", {mouse(0, 0, 0x0800, 100)}},
    {"WheelHugeIsClamped", R"({"t":"w","dy":1e30})", {mouse(0, 0, 0x0800, 12000)}},
    {"WheelNotANumber", R"({"t":"w","dy":"5"})", {}},
    {"KeyVkPress", R"({"t":"k","vk":162,"d":true})", {key(162, 0, 0)}},
    {"KeyVkRelease", R"({"t":"k","vk":162,"d":false})", {key(162, 0, 0x0002)}},
    {"KeyCharRelease", R"({"t":"k","ch":1081,"d":false})", {key(0, 1081, 0x0006)}},
    {"ZeroVkFallsBackToChar", R"({"t":"k","vk":0,"ch":97,"d":true})", {key(0, 97, 0x0004)}},
    {"NullVkFallsBackToChar", R"({"t":"k","vk":null,"ch":97,"d":true})", {key(0, 97, 0x0004)}},
    {"CharAboveBmpKeepsLow16Bits", R"({"t":"k","ch":128512,"d":true})", {key(0, 0xF600, 0x0004)}},
    {"VkTakesPrecedence", R"({"t":"k","vk":65,"ch":97,"d":true})", {key(65, 0, 0)}},
    {"NeitherKey", R"({"t":"k","d":true})", {}},
    {"VkAsString", R"({"t":"k","vk":"65","d":true})", {}},
    {"Combo",
     R"({"t":"combo","keys":[17,16,27]})",
     {key(17, 0, 0), key(16, 0, 0), key(27, 0, 0), key(27, 0, 2), key(16, 0, 2), key(17, 0, 2)}},
    {"ComboTruncatesCodes", R"({"t":"combo","keys":[44.7]})", {key(44, 0, 0), key(44, 0, 2)}},
    {"ComboWithNonNumber", R"({"t":"combo","keys":[17,"x"]})", {}},
    {"ComboNotArray", R"({"t":"combo","keys":17})", {}},
    {"NotJson", "hello", {}},
    {"JsonArray", "[1,2]", {}},
    {"UnknownKind", R"({"t":"z","x":0.5,"y":0.5})", {}},
    {"KindMissing", R"({"x":0.5,"y":0.5})", {}},
};

INSTANTIATE_TEST_SUITE_P(Records, InputInjectorRecords, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputInjector, SecureAttentionGoesToTheSinkAndAnUnsupportedOneIsLoggedOnce) {
    for (const bool supported : {true, false}) {
        RecordingSink::Log log;
        QStringList lines;
        InputInjector injector(std::make_unique<RecordingSink>(log, supported),
                               {.log = [&](const QString& line) { lines << line; }});
        injector.handle(R"({"t":"sas"})");
        injector.handle(R"({"t":"sas"})");
        EXPECT_EQ(log.secureAttentions, 2);
        EXPECT_TRUE(log.records.empty());
        EXPECT_EQ(lines.size(), supported ? 0 : 1);
    }
}

TEST(InputInjector, TheEndOfTheSessionLetsGoOfWhatThePartnerHolds) {
    RecordingSink::Log log;
    {
        InputInjector injector(std::make_unique<RecordingSink>(log, true), {.log = [](const QString&) {}});
        injector.handle(R"({"t":"k","vk":16,"d":true})");
        injector.handle(R"({"t":"k","vk":65,"d":true})");
        injector.handle(R"({"t":"k","vk":65,"d":false})");
        injector.handle(R"({"t":"b","b":0,"d":true,"x":0.25,"y":0.5})");
        injector.handle(R"({"t":"m","x":0.5,"y":0.5})");
        log.records.clear();
    }
    // The button goes up where the pointer last was, then the key.
    EXPECT_EQ(log.records, (std::vector<NativeInput>{mouse(32768, 32768, 0x8005), key(16, 0, 0x0002)}));
}

TEST(InputInjector, RefusesAPressBeyondSixteenHeldKeysAndSaysSoOnce) {
    RecordingSink::Log log;
    QStringList lines;
    InputInjector injector(std::make_unique<RecordingSink>(log, true),
                           {.log = [&](const QString& line) { lines << line; }});
    for (int vk = 1; vk <= 18; ++vk) {
        injector.handle(QStringLiteral(R"({"t":"k","vk":%1,"d":true})").arg(vk));
    }
    EXPECT_EQ(log.records.size(), HeldInputs::kMaxHeldKeys);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Ввод: нажатие отклонено: уже удерживается 16 клавиш")});
}

class ServiceRoute : public ::testing::Test {
protected:
    ServiceRoute()
        : injector(std::make_unique<RecordingSink>(log, true),
                   {.sendToService =
                        [this](const QString& text, std::function<void(bool)> done) {
                            forwarded << text;
                            pending.push_back(std::move(done));
                        },
                    .log = [this](const QString& line) { lines << line; },
                    .nowMs = [this] { return now; }}) {
        injector.viaService = true;
    }

    void answerAll(bool accepted) {
        for (auto& done : std::exchange(pending, {})) {
            done(accepted);
        }
    }

    RecordingSink::Log log;
    QStringList forwarded;
    QStringList lines;
    std::vector<std::function<void(bool)>> pending;
    qint64 now = 1'700'000'000'000;
    InputInjector injector;
};

TEST_F(ServiceRoute, ForwardsTheTextUnparsedInOrderAndInjectsNothingLocally) {
    injector.handle(R"({"t":"m","x":0.25,"y":0.5})");
    injector.handle("not json at all");
    EXPECT_EQ(forwarded, (QStringList{R"({"t":"m","x":0.25,"y":0.5})", "not json at all"}));
    answerAll(false);
    EXPECT_TRUE(log.records.empty());
}

TEST_F(ServiceRoute, WarnsOncePerTwoWholeSecondsOfFailures) {
    const QString warning = QStringLiteral("Ввод не доставлен: канал службы недоступен");
    for (int i = 0; i < 5; ++i) {
        injector.handle(R"({"t":"k","vk":65,"d":true})");
    }
    answerAll(false);
    EXPECT_EQ(lines, QStringList{warning});

    now += 1999;
    injector.handle(R"({"t":"k","vk":65,"d":true})");
    answerAll(false);
    EXPECT_EQ(lines.size(), 1);

    now += 1;
    injector.handle(R"({"t":"k","vk":65,"d":true})");
    answerAll(false);
    EXPECT_EQ(lines, (QStringList{warning, warning}));
}

TEST_F(ServiceRoute, AcceptedRecordsLogNothingAndLateAnswersAreSafe) {
    injector.handle(R"({"t":"sas"})");
    answerAll(true);
    EXPECT_TRUE(lines.isEmpty());

    std::function<void(bool)> late;
    {
        InputInjector shortLived(std::make_unique<RecordingSink>(log, true),
                                 {.sendToService = [&](const QString&, std::function<void(bool)> done) { late = done; },
                                  .log = [this](const QString& line) { lines << line; },
                                  .nowMs = [this] { return now; }});
        shortLived.viaService = true;
        shortLived.handle(R"({"t":"sas"})");
    }
    late(false);
    EXPECT_EQ(lines.size(), 1);
}

TEST(InputInjector, WithoutAPluginTheServiceRouteRefusesAndWarns) {
    RecordingSink::Log log;
    QStringList lines;
    InputInjector injector(std::make_unique<RecordingSink>(log, true),
                           {.log = [&](const QString& line) { lines << line; }});
    injector.viaService = true;
    injector.handle(R"({"t":"m","x":0.5,"y":0.5})");
    EXPECT_TRUE(log.records.empty());
    EXPECT_EQ(lines.size(), 1);
}

}  // namespace
}  // namespace corvane
