// The "data" channel of a session: sends control messages as JSON text and
// dispatches what arrives by its "t" key to the reaction registered for it.
// Features register their own messages ("hb", "q", "clip", file messages,
// own-video messages, ...), so the session does not grow a switch over all
// of them. Main thread only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace corvane {

namespace rtc {
class DataChannel;
}

class DataProtocol {
public:
    using Reaction = std::function<void(const QJsonObject&)>;
    using BinaryReaction = std::function<void(const QByteArray&)>;

    // onActivity runs for every message that arrives, whatever it holds.
    explicit DataProtocol(std::function<void()> onActivity);
    ~DataProtocol();
    DataProtocol(const DataProtocol&) = delete;
    DataProtocol& operator=(const DataProtocol&) = delete;

    // Starts sending and receiving on the channel (owned by its peer connection).
    void attach(rtc::DataChannel* channel);
    rtc::DataChannel* channel() const;
    bool isOpen() const;

    // One reaction per "t"; a later registration replaces an earlier one.
    void on(const QString& type, Reaction reaction);
    // Binary messages (file bytes); without one they are ignored.
    void onBinary(BinaryReaction reaction);

    // Sends the message if the channel exists and is open, else drops it.
    void send(const QJsonObject& message);

    // One message as it arrived: counts as activity, then goes to its reaction.
    void handle(const QString& text);
    void handle(const QByteArray& binary);

private:
    std::function<void()> onActivity_;
    QHash<QString, Reaction> reactions_;
    BinaryReaction binary_;
    QPointer<rtc::DataChannel> channel_;
    QMetaObject::Connection textConnection_;
    QMetaObject::Connection binaryConnection_;
};

}  // namespace corvane
