/*
 * Checks the parser of server frames and the builders of client frames. parseServerMessage takes
 * raw text and gives either an empty optional for anything malformed or a variant whose
 * alternative follows the type field. The tests read that variant with std::get, so a frame parsed
 * into the wrong alternative would throw. The builder tests decode the produced text back into a
 * JSON object and inspect its fields.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/directory/signaling_messages.h"

using namespace corvane::signaling;

namespace {

// Text that is not a JSON object gives an empty object, so a missing field then reads as absent
// instead of failing the test.
QJsonObject decode(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

}  // namespace

TEST(SignalingMessages, DropsWhatIsNotAWellFormedServerMessage) {
    // Each case is either not a JSON object, lacks a required field, or gives a field the wrong
    // JSON type. A numeric registered id is refused here, while the lenient test accepts the same
    // id as a string.
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        "{\"type\":\"unknown\",\"from\":\"a\"}",
        "{\"from\":\"a\"}",
        "{\"type\":\"connect-request\"}",
        "{\"type\":\"connect-request\",\"from\":5}",
        "{\"type\":\"connect-request\",\"from\":\"a\",\"data\":\"x\"}",
        "{\"type\":\"signal\",\"from\":\"a\"}",
        "{\"type\":\"peer-offline\"}",
        "{\"type\":\"bye\"}",
        "{\"type\":\"presence\",\"online\":\"a\"}",
        "{\"type\":\"registered\",\"id\":17}",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parseServerMessage(QString::fromUtf8(text))) << text;
    }
}

// Optional fields fall back to a default instead of refusing the frame. Only a JSON true counts as
// accepted, so the string "true" reads as false, and missing data reads as an empty object.
TEST(SignalingMessages, ReadsLeniently) {
    const auto response = parseServerMessage(
        R"({"type":"connect-response","from":"a","accepted":"true"})");
    ASSERT_TRUE(response);
    EXPECT_FALSE(std::get<ConnectResponse>(*response).accepted);
    EXPECT_TRUE(std::get<ConnectResponse>(*response).data.isEmpty());

    const auto accepted = parseServerMessage(
        R"({"type":"connect-response","from":"a","accepted":true,"data":{"k":1}})");
    EXPECT_TRUE(std::get<ConnectResponse>(*accepted).accepted);
    EXPECT_EQ(std::get<ConnectResponse>(*accepted).data.value("k").toInt(), 1);

    // Numeric presence entries are turned into strings, so 123 joins the set as "123"; a missing
    // online list gives an empty set.
    const auto presence = parseServerMessage(R"({"type":"presence","online":[123,"ab"]})");
    EXPECT_EQ(std::get<Presence>(*presence).online, (QSet<QString>{"123", "ab"}));
    const auto nobody = parseServerMessage(R"({"type":"presence"})");
    EXPECT_TRUE(std::get<Presence>(*nobody).online.isEmpty());

    const auto request = parseServerMessage(R"({"type":"connect-request","from":"p"})");
    EXPECT_EQ(std::get<ConnectRequest>(*request).from, "p");

    const auto registered = parseServerMessage(R"({"type":"registered","id":"42","key":"k"})");
    EXPECT_EQ(std::get<Registered>(*registered).id, QString("42"));
    EXPECT_EQ(std::get<Registered>(*registered).key, QString("k"));
    const auto anonymous = parseServerMessage(R"({"type":"registered"})");
    // A registered frame without an id is kept, and its id is an empty optional.
    EXPECT_FALSE(std::get<Registered>(*anonymous).id);
}

TEST(SignalingMessages, RegisterCarriesTheIdAndItsKeyOnlyWhenKnown) {
    const QJsonObject fresh = decode(registerMessage(std::nullopt, QString("stray")));
    EXPECT_EQ(fresh.value("type").toString(), "register");
    EXPECT_EQ(fresh.value("ver").toString(), "1.0.58+58");
    // With no known id, the key is left out even though one was passed.
    EXPECT_FALSE(fresh.contains("id"));
    EXPECT_FALSE(fresh.contains("key"));

    const QJsonObject known = decode(registerMessage(QString("123"), QString("secret")));
    EXPECT_EQ(known.value("id").toString(), "123");
    EXPECT_EQ(known.value("key").toString(), "secret");
}

TEST(SignalingMessages, ConnectResponseOmitsDataWhenNoneIsGiven) {
    // std::nullopt leaves the data field out entirely, rather than writing null or an empty
    // object.
    EXPECT_FALSE(decode(connectResponseMessage("p", false, std::nullopt)).contains("data"));
    const QJsonObject with = decode(connectResponseMessage("p", true, QJsonObject{{"a", 1}}));
    EXPECT_TRUE(with.value("accepted").toBool());
    EXPECT_EQ(with.value("data").toObject().value("a").toInt(), 1);
}
