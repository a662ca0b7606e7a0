/*
 * Wraps one webrtcbin data channel in a Qt object. Private's constructor reads the properties that
 * never change once, and deliver turns bridge events into signals on the main thread while keeping
 * its own ready state. detach disconnects the bridge and drops the GStreamer reference. After
 * that, the live getters return defaults, and send and close do nothing. Values that can change
 * (id, buffered amounts) are queried from the channel on each call instead of being cached.
 */
#include "webrtc/data_channel.h"

#include "webrtc/internal/data_channel_private.h"

namespace corvane::rtc {

using detail::ChannelEvent;

namespace {

// CONNECTING and any state not listed here map to Connecting.
DataChannelState fromGst(GstWebRTCDataChannelState state) {
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
        return DataChannelState::Open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
        return DataChannelState::Closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
        return DataChannelState::Closed;
    default:
        return DataChannelState::Connecting;
    }
}

// Any negative value becomes none, so -1 gives none, while 0 and 5 stay 0 and 5.
std::optional<int> optionalInt(gint value) {
    // webrtcbin reports "not set" as -1.
    return value < 0 ? std::nullopt : std::optional<int>(value);
}

}  // namespace

DataChannel::Private::Private(detail::GObjectPtr<GstWebRTCDataChannel> channel, detail::SignalBridge* bridge)
    : channel_(std::move(channel)), bridge_(bridge) {
    detail::StringPtr label;
    detail::StringPtr protocol;
    // These defaults are what the fields hold if g_object_get leaves them untouched; -1 then reads
    // as not set.
    gboolean ordered = TRUE;
    gint maxRetransmits = -1;
    gint maxPacketLifetime = -1;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    // The string properties come back as new allocations, which the StringPtr owners free.
    g_object_get(channel_.get(), "label", label.out(), "protocol", protocol.out(), "ordered", &ordered,
                 "max-retransmits", &maxRetransmits, "max-packet-lifetime", &maxPacketLifetime, "ready-state", &state,
                 nullptr);
    label_ = QString::fromUtf8(label.get());
    protocol_ = QString::fromUtf8(protocol.get());
    ordered_ = ordered != FALSE;
    maxRetransmits_ = optionalInt(maxRetransmits);
    maxPacketLifeTime_ = optionalInt(maxPacketLifetime);
    state_ = fromGst(state);
}

// A repeated Open or Close emits only once. A Close arriving while the state is Closing, after
// close(), still emits closed().
void DataChannel::Private::deliver(DataChannel* q, const ChannelEvent& event) {
    switch (event.kind) {
    case ChannelEvent::Kind::Open:
        if (state_ == DataChannelState::Connecting) {
            state_ = DataChannelState::Open;
            emit q->opened();
        }
        break;
    case ChannelEvent::Kind::Close:
        if (state_ != DataChannelState::Closed) {
            state_ = DataChannelState::Closed;
            emit q->closed();
        }
        break;
    // Errors are reported in every state.
    case ChannelEvent::Kind::Error:
        emit q->errorOccurred(event.text);
        break;
    // Messages that arrive while Connecting, Closing or Closed are dropped, including those
    // arriving between close() and the Close event.
    case ChannelEvent::Kind::Text:
        if (state_ == DataChannelState::Open) {
            emit q->textMessage(event.text);
        }
        break;
    case ChannelEvent::Kind::Binary:
        if (state_ == DataChannelState::Open) {
            emit q->binaryMessage(event.data);
        }
        break;
    case ChannelEvent::Kind::BufferedAmountLow:
        if (state_ == DataChannelState::Open) {
            emit q->bufferedAmountLow();
        }
        break;
    }
}

// Disconnects the bridge before dropping the reference, so no event is delivered for this channel
// afterwards. Calling it twice is harmless because channel_ is null the second time. The state
// becomes Closed without emitting closed().
void DataChannel::Private::detach() {
    if (channel_) {
        bridge_->detachChannel(channel_.get());
    }
    channel_.reset();
    state_ = DataChannelState::Closed;
}

DataChannel::DataChannel(std::unique_ptr<Private> priv, QObject* parent) : QObject(parent), d(std::move(priv)) {}

// Runs detach so the bridge stops delivering to a wrapper that is being destroyed.
DataChannel::~DataChannel() { d->detach(); }

QString DataChannel::label() const { return d->label_; }
QString DataChannel::protocol() const { return d->protocol_; }
bool DataChannel::ordered() const { return d->ordered_; }
std::optional<int> DataChannel::maxRetransmits() const { return d->maxRetransmits_; }
std::optional<int> DataChannel::maxPacketLifeTime() const { return d->maxPacketLifeTime_; }
DataChannelState DataChannel::readyState() const { return d->state_; }

// None after detach or while webrtcbin reports the id as unset.
std::optional<int> DataChannel::id() const {
    if (!d->channel_) {
        return std::nullopt;
    }
    gint id = -1;
    g_object_get(d->channel_.get(), "id", &id, nullptr);
    return optionalInt(id);
}

quint64 DataChannel::bufferedAmount() const {
    if (!d->channel_) {
        return 0;
    }
    guint64 amount = 0;
    g_object_get(d->channel_.get(), "buffered-amount", &amount, nullptr);
    return amount;
}

quint64 DataChannel::bufferedAmountLowThreshold() const {
    if (!d->channel_) {
        return 0;
    }
    guint64 threshold = 0;
    g_object_get(d->channel_.get(), "buffered-amount-low-threshold", &threshold, nullptr);
    return threshold;
}

// The cast matters because g_object_set reads the value through varargs as a guint64. Calls made
// after detach are ignored.
void DataChannel::setBufferedAmountLowThreshold(quint64 bytes) {
    if (d->channel_) {
        g_object_set(d->channel_.get(), "buffered-amount-low-threshold", static_cast<guint64>(bytes), nullptr);
    }
}

namespace {
// Uses the GError text when there is one, otherwise "send failed".
Status sendResult(gboolean sent, const detail::ErrorPtr& error) {
    return sent ? Status{} : Status::failure(QString::fromUtf8(detail::messageOf(error.get(), "send failed")));
}
}  // namespace

Status DataChannel::send(const QString& text) {
    if (!d->channel_ || d->state_ != DataChannelState::Open) {
        return Status::failure(QStringLiteral("data channel \"%1\" is not open").arg(d->label_));
    }
    // utf8 must outlive the send call, which reads its bytes.
    const QByteArray utf8 = text.toUtf8();
    detail::ErrorPtr error;
    const gboolean sent = gst_webrtc_data_channel_send_string_full(d->channel_.get(), utf8.constData(), error.out());
    return sendResult(sent, error);
}

Status DataChannel::send(const QByteArray& binary) {
    if (!d->channel_ || d->state_ != DataChannelState::Open) {
        return Status::failure(QStringLiteral("data channel \"%1\" is not open").arg(d->label_));
    }
    // g_bytes_new copies the payload, and BytesPtr drops this reference after the send.
    const detail::BytesPtr bytes(g_bytes_new(binary.constData(), static_cast<gsize>(binary.size())));
    detail::ErrorPtr error;
    const gboolean sent = gst_webrtc_data_channel_send_data_full(d->channel_.get(), bytes.get(), error.out());
    return sendResult(sent, error);
}

// Setting Closing first turns a second close() into a no-op. closed() is emitted later, when
// deliver receives the Close event.
void DataChannel::close() {
    if (!d->channel_ || d->state_ == DataChannelState::Closed || d->state_ == DataChannelState::Closing) {
        return;
    }
    d->state_ = DataChannelState::Closing;
    gst_webrtc_data_channel_close(d->channel_.get());
}

}  // namespace corvane::rtc
