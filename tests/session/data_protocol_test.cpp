// Dispatch of "data" channel messages without a channel: every message is
// activity, reactions run by "t", bad text and unknown types are ignored,
// binary messages go to the binary reaction if there is one.
#include "app/session/data_protocol.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DataProtocol, DispatchesByTypeAndRecordsEveryMessageAsActivity) {
    int activity = 0;
    DataProtocol protocol([&] { ++activity; });
    QList<QJsonObject> quality;
    protocol.on("q", [&](const QJsonObject& m) { quality << m; });

    for (const char* text : {R"({"t":"q","level":"low"})", "not json", "[1,2]", R"({"t":"unknown"})", R"({"x":1})",
                             R"("q")", R"({"t":"q"})"}) {
        protocol.handle(QString::fromUtf8(text));
    }
    EXPECT_EQ(activity, 7);
    ASSERT_EQ(quality.size(), 2);
    EXPECT_EQ(quality[0].value("level"), QStringLiteral("low"));
    EXPECT_FALSE(quality[1].contains("level"));

    // Without a binary reaction bytes are dropped, still as activity.
    protocol.handle(QByteArray("\x01\x02", 2));
    EXPECT_EQ(activity, 8);
    QByteArray got;
    protocol.onBinary([&](const QByteArray& b) { got = b; });
    protocol.handle(QByteArray("abc"));
    EXPECT_EQ(got, QByteArray("abc"));
}

TEST(DataProtocol, ReactionMayReplaceItselfAndSendWithoutChannelIsDropped) {
    DataProtocol protocol([] {});
    int first = 0;
    int second = 0;
    protocol.on("x", [&](const QJsonObject&) {
        ++first;
        protocol.on("x", [&](const QJsonObject&) { ++second; });
    });
    protocol.handle(QStringLiteral(R"({"t":"x"})"));
    protocol.handle(QStringLiteral(R"({"t":"x"})"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(protocol.isOpen());
    protocol.send({{"t", "hb"}});  // no channel: nothing happens
}

}  // namespace
}  // namespace corvane
