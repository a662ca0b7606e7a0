// The rendezvous protocol's JSON messages: one object per text frame, its
// kind in "type". Reading is lenient as the protocol asks: unknown kinds and
// messages with a missing or mistyped required key are dropped (none).
#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace corvane::signaling {

struct Registered {
    std::optional<QString> id;
    // The device key that proves this installation owns its ID at the next
    // registration; sent by the server together with a freshly issued ID.
    std::optional<QString> key;
};
struct ConnectRequest {
    QString from;
    QJsonObject data;
};
struct ConnectResponse {
    QString from;
    bool accepted = false;
    QJsonObject data;
};
struct Signal {
    QString from;
    QJsonObject data;
};
struct PeerOffline {
    QString id;
};
struct Bye {
    QString from;
};
struct Presence {
    QSet<QString> online;
};

using ServerMessage =
    std::variant<Registered, ConnectRequest, ConnectResponse, Signal, PeerOffline, Bye, Presence>;

// None for anything that is not a well-formed server message.
std::optional<ServerMessage> parseServerMessage(const QString& text);

// Client messages, encoded compactly.
QString registerMessage(const std::optional<QString>& id, const std::optional<QString>& key);
QString presenceMessage(const QStringList& ids);
QString connectRequestMessage(const QString& to, const QJsonObject& data);
QString connectResponseMessage(const QString& to, bool accepted,
                               const std::optional<QJsonObject>& data);
QString signalMessage(const QString& to, const QJsonObject& data);
QString byeMessage(const QString& to);

}  // namespace corvane::signaling
