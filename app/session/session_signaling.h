// What a session needs from the signaling client: its negotiation messages
// ("signal") and the end of the session ("bye") to the partner.
#pragma once

#include <QJsonObject>
#include <QString>

namespace corvane {

class SessionSignaling {
public:
    virtual ~SessionSignaling() = default;
    virtual void sendSignal(const QString& to, const QJsonObject& data) = 0;
    virtual void sendBye(const QString& to) = 0;
};

}  // namespace corvane
