/*
 * Connects a channel's text and binary signals to handle(), which parses JSON text and calls the
 * reaction registered under its "t" value; send() serializes compactly. Reactions can be
 * registered before or after attach().
 */
#include "app/session/data_protocol.h"

#include "webrtc/data_channel.h"

#include <QJsonDocument>

namespace corvane {

DataProtocol::DataProtocol(std::function<void()> onActivity) : onActivity_(std::move(onActivity)) {}

DataProtocol::~DataProtocol() {
    // The channel belongs to its peer connection and may outlive this object, so its signals must
    // stop reaching the captured this.
    QObject::disconnect(textConnection_);
    QObject::disconnect(binaryConnection_);
}

void DataProtocol::attach(rtc::DataChannel* channel) {
    // Re-attaching first drops the old channel's connections, so only one channel feeds this
    // object.
    QObject::disconnect(textConnection_);
    QObject::disconnect(binaryConnection_);
    channel_ = channel;
    if (channel == nullptr) {
        return;
    }
    // With the channel as context object, the connection also ends when the channel is destroyed.
    textConnection_ = QObject::connect(channel, &rtc::DataChannel::textMessage, channel,
                                       [this](const QString& text) { handle(text); });
    binaryConnection_ = QObject::connect(channel, &rtc::DataChannel::binaryMessage, channel,
                                         [this](const QByteArray& data) { handle(data); });
}

rtc::DataChannel* DataProtocol::channel() const { return channel_.data(); }

bool DataProtocol::isOpen() const {
    // channel_ is a QPointer, so after the channel is destroyed it reads null and isOpen() is
    // false.
    return channel_ != nullptr && channel_->readyState() == rtc::DataChannelState::Open;
}

void DataProtocol::on(const QString& type, Reaction reaction) { reactions_.insert(type, std::move(reaction)); }

void DataProtocol::onBinary(BinaryReaction reaction) { binary_ = std::move(reaction); }

void DataProtocol::send(const QJsonObject& message) {
    if (!isOpen()) {
        return;
    }
    static_cast<void>(channel_->send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))));
}

void DataProtocol::handle(const QString& text) {
    onActivity_();
    // Invalid JSON or a non-object is dropped after counting as activity; a message without "t"
    // looks up the empty string.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        return;
    }
    const QJsonObject message = doc.object();
    const auto reaction = reactions_.constFind(message.value(QStringLiteral("t")).toString());
    if (reaction != reactions_.constEnd()) {
        // A copy: the reaction may register or replace reactions.
        const Reaction run = *reaction;
        run(message);
    }
}

void DataProtocol::handle(const QByteArray& binary) {
    onActivity_();
    if (binary_) {
        binary_(binary);
    }
}

}  // namespace corvane
