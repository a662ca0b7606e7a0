/*
 * Tests findConnectTarget and AutoConnect. findConnectTarget picks the connect target from the
 * arguments. Only arguments starting with the exact lower-case "--connect=" count, and the value
 * is trimmed at both ends. Blank values are skipped and the first non-blank one wins.
 * AutoConnect.take returns nothing, without being spent, while no target is present; after one
 * success it returns nothing on later calls.
 */
#include "app/core/launch_args.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct ConnectCase {
    const char* name;
    QStringList args;
    std::optional<QString> expected;
};

class ConnectTarget : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectTarget, ScansTheArgumentsInOrder) {
    EXPECT_EQ(findConnectTarget(GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectTarget,
    ::testing::Values(ConnectCase{"NoArguments", {}, std::nullopt},
                      ConnectCase{"OnlyBlanks", {"--connect=   "}, std::nullopt},
                      ConnectCase{"Trimmed", {"--tray", "--connect=  ABC "}, QString("ABC")},
                      ConnectCase{"FirstNonEmptyWins",
                                  {"--connect=", "--connect=111", "--connect=222"},
                                  QString("111")},
                      ConnectCase{"MustBeginWithThePrefix",
                                  {"x--connect=111", "--connect 222", "--CONNECT=3"},
                                  std::nullopt},
                      ConnectCase{"InnerBlanksStay", {"--connect=\t12 34\n"}, QString("12 34")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoConnect, FiresOnceEvenWhenRegistrationRepeats) {
    AutoConnect autoConnect;
    EXPECT_EQ(autoConnect.take({"--connect= "}), std::nullopt);  // nothing to do yet: not spent
    const QStringList args = {"--connect=", "--connect=  ABC ", "--connect=DEF"};
    EXPECT_EQ(autoConnect.take(args), QString("ABC"));
    EXPECT_EQ(autoConnect.take(args), std::nullopt);  // re-registration after a reconnect
}

}  // namespace
}  // namespace corvane
