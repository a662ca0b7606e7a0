/*
 * Turns the rendezvous server's JSON text frames into typed messages and builds the client's
 * outgoing frames. parseServerMessage reads the "type" key and hands the object to one reader per
 * kind. Each reader checks only the keys it needs and returns none when one is missing or has the
 * wrong type, which drops the frame. The builders put a fixed "type" beside their arguments and
 * encode compactly through encode.
 */
#include "app/directory/signaling_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "app/directory/app_version.h"

namespace corvane::signaling {
namespace {

// A JSON value as text, the way a partner's ID printed by a script would read.
QString valueText(const QJsonValue& value) {
    // Every JSON type gets some text, so a presence list with a non-string element still yields an
    // entry instead of dropping the message.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 1e15 in magnitude print without a fraction or exponent, e.g. 42.0
        // gives "42". The bound keeps the qint64 cast exact, since doubles hold every integer of
        // that size. Anything else, such as 1.5 or 1e20, uses 17 significant digits.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and undefined both read as "null".
    default:
        return QStringLiteral("null");
    }
}

std::optional<QString> requiredString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A number or null in a required string key counts as missing; there is no conversion.
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

// An optional object member: absent gives {}, another type drops the message.
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key gives an empty object, but an explicit null is not undefined and drops the
    // message.
    if (value.isUndefined()) {
        return QJsonObject();
    }
    if (!value.isObject()) {
        return std::nullopt;
    }
    return value.toObject();
}

std::optional<ServerMessage> readRegistered(const QJsonObject& m) {
    Registered out;
    const QJsonValue id = m.value(QLatin1String("id"));
    // The id may be absent or null, for a registration without an ID. Any other non-string type
    // drops the whole message.
    if (id.isString()) {
        out.id = id.toString();
    } else if (!id.isUndefined() && !id.isNull()) {
        return std::nullopt;
    }
    // A key that is not a string is ignored without dropping the message.
    if (const QJsonValue key = m.value(QLatin1String("key")); key.isString()) {
        out.key = key.toString();
    }
    return out;
}

std::optional<ServerMessage> readConnectRequest(const QJsonObject& m) {
    const auto from = requiredString(m, "from");
    const auto data = optionalObject(m, "data");
    if (!from || !data) {
        return std::nullopt;
    }
    return ConnectRequest{*from, *data};
}

std::optional<ServerMessage> readConnectResponse(const QJsonObject& m) {
    const auto from = requiredString(m, "from");
    const auto data = optionalObject(m, "data");
    if (!from || !data) {
        return std::nullopt;
    }
    const QJsonValue accepted = m.value(QLatin1String("accepted"));
    // Only a JSON true accepts. A missing key, the string "true" or the number 1 all read as a
    // refusal.
    return ConnectResponse{*from, accepted.isBool() && accepted.toBool(), *data};
}

std::optional<ServerMessage> readSignal(const QJsonObject& m) {
    const auto from = requiredString(m, "from");
    const QJsonValue data = m.value(QLatin1String("data"));
    // Unlike the connect messages, a signal needs "data" and it must be an object; an absent one
    // drops the frame.
    if (!from || !data.isObject()) {
        return std::nullopt;
    }
    return Signal{*from, data.toObject()};
}

std::optional<ServerMessage> readPresence(const QJsonObject& m) {
    const QJsonValue online = m.value(QLatin1String("online"));
    Presence out;
    // A presence answer without "online" is an empty set, not an error.
    if (online.isUndefined()) {
        return out;
    }
    if (!online.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& element : online.toArray()) {
        // Elements are converted, not checked, e.g. [123, "ab"] gives {"123", "ab"}. Duplicates
        // collapse in the set.
        out.online.insert(valueText(element));
    }
    return out;
}

QString encode(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString platformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

}  // namespace

std::optional<ServerMessage> parseServerMessage(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Invalid JSON and valid JSON whose top level is not an object, such as an array, are both
    // dropped.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject m = document.object();
    // A missing or non-string type becomes empty text, which matches no kind below and falls
    // through to none.
    const QString type = m.value(QLatin1String("type")).toString();
    if (type == QLatin1String("registered")) {
        return readRegistered(m);
    }
    if (type == QLatin1String("connect-request")) {
        return readConnectRequest(m);
    }
    if (type == QLatin1String("connect-response")) {
        return readConnectResponse(m);
    }
    if (type == QLatin1String("signal")) {
        return readSignal(m);
    }
    if (type == QLatin1String("peer-offline")) {
        const auto id = requiredString(m, "id");
        return id ? std::optional<ServerMessage>(PeerOffline{*id}) : std::nullopt;
    }
    if (type == QLatin1String("bye")) {
        const auto from = requiredString(m, "from");
        return from ? std::optional<ServerMessage>(Bye{*from}) : std::nullopt;
    }
    if (type == QLatin1String("presence")) {
        return readPresence(m);
    }
    return std::nullopt;
}

QString registerMessage(const std::optional<QString>& id, const std::optional<QString>& key) {
    QJsonObject m{{"type", "register"},
                  {"ver", QString::fromLatin1(kVersionLabel)},
                  {"plat", platformName()}};
    // Without an ID nothing identifying is sent and the server is left to issue one; a key given
    // alone is never sent.
    if (id) {
        m.insert("id", *id);
        // The key only means something together with the ID it belongs to.
        if (key) {
            m.insert("key", *key);
        }
    }
    return encode(m);
}

QString presenceMessage(const QStringList& ids) {
    return encode({{"type", "presence"}, {"ids", QJsonArray::fromStringList(ids)}});
}

QString connectRequestMessage(const QString& to, const QJsonObject& data) {
    return encode({{"type", "connect-request"}, {"to", to}, {"data", data}});
}

QString connectResponseMessage(const QString& to, bool accepted,
                               const std::optional<QJsonObject>& data) {
    QJsonObject m{{"type", "connect-response"}, {"to", to}, {"accepted", accepted}};
    // Without data the key is left out entirely rather than sent as null or {}.
    if (data) {
        m.insert("data", *data);
    }
    return encode(m);
}

QString signalMessage(const QString& to, const QJsonObject& data) {
    return encode({{"type", "signal"}, {"to", to}, {"data", data}});
}

QString byeMessage(const QString& to) { return encode({{"type", "bye"}, {"to", to}}); }

}  // namespace corvane::signaling
