/*
 * Static front of the video plug-in. Each operation builds its argument map and goes through
 * _call, which sends one method call over the attached messenger and raises any VideoPluginError.
 * The operation then maps a null result, a neutral failure or a wrongly typed result to the answer
 * its header promises. The messenger, the textures and the packet listeners live in file-wide
 * globals set by attach. The packet stream is shared: the first subscription installs the channel
 * handler and sends "listen", the last one to leave sends "cancel" and removes the handler, and
 * each event is decoded once and emitted to every live subscription.
 */
#include "app/corvane_video/corvane_video.h"

#include <algorithm>
#include <vector>

#include "app/corvane_video/plugin_call.h"
#include "app/corvane_video/video_plugin_error.h"
#include "toolkit/host/host_messenger.h"

namespace corvane {

using toolkit::EncodableMap;
using toolkit::EncodableValue;

namespace {

// Null until attach runs, and again after attach(nullptr); sends here check it, and
// callPluginMethod turns a null messenger into a MissingPlugin failure.
toolkit::HostMessenger* gMessenger = nullptr;
toolkit::HostTextures* gTextures = nullptr;
// Raw pointers to the live subscriptions, in subscription order; each subscription removes itself
// in its destructor.
std::vector<VideoPacketSubscription*> gSubscribers;

// Platform (an error answer) and MissingPlugin are the failures that several operations turn into
// a neutral answer; a Malformed failure is never swallowed in this file.
bool isNeutralFailure(const VideoPluginError& error) {
    return error.kind() == VideoPluginError::Kind::Platform || error.kind() == VideoPluginError::Kind::MissingPlugin;
}

// Builds the error for a result of the wrong type; for example, malformed("stats", "map") carries
// the message "stats: map expected" and an empty code.
VideoPluginError malformed(const char* method, const char* expected) {
    return VideoPluginError(VideoPluginError::Kind::Malformed, QString(),
                            QStringLiteral("%1: %2 expected").arg(QLatin1String(method), QLatin1String(expected)));
}

// Zero when the key is absent or its value has no int32 reading; used for the width and height
// fields of answers.
int intField(const EncodableValue& map, const char* key) { return map.find(key) ? map.find(key)->int32().value_or(0) : 0; }

// Recursive conversion of a decoded value: null becomes an invalid QVariant, 64-bit integers
// become qint64, strings QString, byte lists QByteArray, lists QVariantList and maps QVariantMap
// with converted keys; the remaining alternatives are wrapped in QVariant as they are.
QVariant toVariant(const EncodableValue& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return QVariant(qint64(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(v);
            } else if constexpr (std::is_same_v<T, toolkit::EncodableBytes>) {
                return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
            } else if constexpr (std::is_same_v<T, toolkit::EncodableList>) {
                QVariantList list;
                for (const auto& element : v) {
                    list << toVariant(element);
                }
                return list;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                QVariantMap map;
                for (const auto& [key, element] : v) {
                    map.insert(QString::fromStdString(key), toVariant(element));
                }
                return map;
            } else {
                return QVariant(v);
            }
        },
        static_cast<const toolkit::EncodableVariant&>(value));
}

// The argument maps are built outside the coroutines: GCC 12 fails on
// braced map initialisers inside a coroutine body.
EncodableValue oneArgument(const char* key, EncodableValue value) { return EncodableMap{{key, std::move(value)}}; }

// Each numeric option is narrowed to int32 for the codec; cursor stays a bool.
EncodableValue captureArguments(const CaptureOptions& options) {
    return EncodableMap{{"fps", int32_t(options.fps)},
                        {"bitrate", int32_t(options.bitrate)},
                        {"monitor", int32_t(options.monitor)},
                        {"cursor", options.cursor}};
}

EncodableValue sizeArguments(int width, int height) {
    return EncodableMap{{"width", int32_t(width)}, {"height", int32_t(height)}};
}

// Copies the packet bytes into the codec's byte list and sends the caller's key flag alongside
// them.
EncodableValue submitArguments(const QByteArray& data, bool key) {
    return EncodableMap{{"data", toolkit::EncodableBytes(data.begin(), data.end())}, {"key", key}};
}

// Fire and forget: "listen" and "cancel" answer nothing of interest.
void sendStreamCall(const char* method) {
    // Without a messenger nothing is sent; the empty callback drops whatever reply comes back.
    if (gMessenger != nullptr) {
        gMessenger->send(CorvaneVideo::kPacketChannel, toolkit::encodeMethodCall({method, {}}),
                         [](std::optional<std::vector<uint8_t>>) {});
    }
}

}  // namespace

// Leaving the listener list here is what can end the shared stream: when the last subscription is
// destroyed, "cancel" is sent.
VideoPacketSubscription::~VideoPacketSubscription() { CorvaneVideo::_unsubscribe(this); }

// Only stores the pointers; after attach(nullptr), every later call answers as if no plug-in were
// present.
void CorvaneVideo::attach(toolkit::HostMessenger* messenger, toolkit::HostTextures* textures) {
    gMessenger = messenger;
    gTextures = textures;
}

toolkit::HostTextures* CorvaneVideo::textures() { return gTextures; }

// Copies the arguments into the call when given, awaits the classified answer and rethrows its
// error, so callers see either a value, possibly null, or a VideoPluginError.
QCoro::Task<EncodableValue> CorvaneVideo::_call(const char* method, const EncodableValue* arguments) {
    // Built before the await: GCC 12 mishandles temporaries inside co_await expressions.
    toolkit::MethodCall call{method, {}};
    if (arguments != nullptr) {
        call.arguments = *arguments;
    }
    // callPluginMethod never throws; the throw happens here, in a coroutine whose parameters are
    // only pointers.
    PluginAnswer answer = co_await callPluginMethod(gMessenger, kMethodChannel, std::move(call));
    if (answer.error) {
        throw *answer.error;
    }
    co_return std::move(answer.value);
}

// Shared body of the yes/no questions: a neutral failure or a null result gives false, and a bool
// result is returned as it is. Any other result type, and any other failure, raises.
QCoro::Task<bool> CorvaneVideo::_ask(const char* method, const EncodableValue* arguments) {
    EncodableValue result;
    try {
        result = co_await _call(method, arguments);
    } catch (const VideoPluginError& error) {
        if (isNeutralFailure(error)) {
            co_return false;
        }
        throw;
    }
    if (result.isNull()) {
        co_return false;
    }
    if (const bool* answer = result.as<bool>()) {
        co_return *answer;
    }
    throw malformed(method, "bool");
}

QCoro::Task<bool> CorvaneVideo::canDecode() { return _ask("canDecode", nullptr); }
QCoro::Task<bool> CorvaneVideo::canCapture() { return _ask("canCapture", nullptr); }
QCoro::Task<bool> CorvaneVideo::hostViaService() { return _ask("hostViaService", nullptr); }
QCoro::Task<bool> CorvaneVideo::inputViaService() { return _ask("input.available", nullptr); }

// The event text is sent as UTF-8 under "ev"; _ask's rules apply, so a missing plug-in reads as
// false.
QCoro::Task<bool> CorvaneVideo::sendInput(const QString& eventText) {
    const EncodableValue arguments = oneArgument("ev", eventText.toStdString());
    co_return co_await _ask("input.send", &arguments);
}

// A null result means capture did not start and becomes a State error; otherwise the reported
// width and height are read, with a missing field read as 0.
QCoro::Task<VideoSize> CorvaneVideo::startCapture(CaptureOptions options) {
    const EncodableValue arguments = captureArguments(options);
    const EncodableValue result = co_await _call("capture.start", &arguments);
    if (result.isNull()) {
        throw VideoPluginError(VideoPluginError::Kind::State, QString(), QString::fromUtf8("Не удалось запустить захват"));
    }
    co_return VideoSize{intField(result, "width"), intField(result, "height")};
}

// Any failure, a missing plug-in included, propagates, and the result is ignored.
QCoro::Task<void> CorvaneVideo::stopCapture() { co_await _call("capture.stop", nullptr); }

QCoro::Task<void> CorvaneVideo::setBitrate(int bitrate) {
    const EncodableValue arguments = oneArgument("bitrate", int32_t(bitrate));
    co_await _call("capture.bitrate", &arguments);
}

// Only a neutral failure is swallowed; a Malformed answer still propagates.
QCoro::Task<void> CorvaneVideo::setCursor(bool on) {
    try {
        const EncodableValue arguments = oneArgument("on", on);
        co_await _call("capture.cursor", &arguments);
    } catch (const VideoPluginError& error) {
        if (!isNeutralFailure(error)) {
            throw;
        }
    }
}

QCoro::Task<void> CorvaneVideo::requestKeyframe() { co_await _call("capture.keyframe", nullptr); }

// Unlike monitors and _ask, only a Platform error becomes "?"; a missing plug-in propagates, and a
// result that is not a string raises Malformed.
QCoro::Task<QString> CorvaneVideo::encoderName() {
    EncodableValue result;
    try {
        result = co_await _call("encoderName", nullptr);
    } catch (const VideoPluginError& error) {
        if (error.kind() != VideoPluginError::Kind::Platform) {
            throw;
        }
        co_return QString(QLatin1Char('?'));
    }
    if (result.isNull()) {
        co_return QString(QLatin1Char('?'));
    }
    if (const std::string* name = result.as<std::string>()) {
        co_return QString::fromStdString(*name);
    }
    throw malformed("encoderName", "text");
}

// Any failure propagates; a null result gives an empty map, and a map result is converted member
// by member through toVariant.
QCoro::Task<QVariantMap> CorvaneVideo::stats() {
    const EncodableValue result = co_await _call("stats", nullptr);
    if (result.isNull()) {
        co_return QVariantMap();
    }
    if (!result.as<EncodableMap>()) {
        throw malformed("stats", "map");
    }
    co_return toVariant(result).toMap();
}

// A neutral failure gives an empty list, and so does a result that is not a list. Entries that are
// not strings are skipped; for example, ["A", 3, "B"] yields A and B.
QCoro::Task<QStringList> CorvaneVideo::monitors() {
    EncodableValue result;
    try {
        result = co_await _call("monitors", nullptr);
    } catch (const VideoPluginError& error) {
        if (!isNeutralFailure(error)) {
            throw;
        }
        co_return QStringList();
    }
    QStringList labels;
    if (const auto* list = result.as<toolkit::EncodableList>()) {
        for (const EncodableValue& label : *list) {
            if (const std::string* text = label.as<std::string>()) {
                labels << QString::fromStdString(*text);
            }
        }
    }
    co_return labels;
}

// A null result is a State error, and a result that int64() cannot read raises Malformed.
QCoro::Task<int64_t> CorvaneVideo::createDecoder(int width, int height) {
    const EncodableValue arguments = sizeArguments(width, height);
    const EncodableValue result = co_await _call("decoder.create", &arguments);
    if (result.isNull()) {
        throw VideoPluginError(VideoPluginError::Kind::State, QString(), QString::fromUtf8("Не удалось создать декодер"));
    }
    if (const auto id = result.int64()) {
        co_return *id;
    }
    throw malformed("decoder.create", "int");
}

// A null result counts as nothing decoded; a result that is not a bool raises Malformed.
QCoro::Task<bool> CorvaneVideo::submit(const QByteArray& data, bool key) {
    const EncodableValue arguments = submitArguments(data, key);
    const EncodableValue result = co_await _call("decoder.submit", &arguments);
    if (result.isNull()) {
        co_return false;
    }
    if (const bool* decoded = result.as<bool>()) {
        co_return *decoded;
    }
    throw malformed("decoder.submit", "bool");
}

// None when the result has no width or a null width; a present width is paired with the height,
// and either one reads as 0 when it has no int32 reading.
QCoro::Task<std::optional<VideoSize>> CorvaneVideo::decodedSize() {
    const EncodableValue result = co_await _call("decoder.size", nullptr);
    const EncodableValue* width = result.find("width");
    if (width == nullptr || width->isNull()) {
        co_return std::nullopt;
    }
    co_return VideoSize{width->int32().value_or(0), intField(result, "height")};
}

QCoro::Task<void> CorvaneVideo::destroyDecoder() { co_await _call("decoder.destroy", nullptr); }

// Only the first subscriber, and only with a messenger attached, installs the handler and sends
// "listen"; later ones just join the list. The caller owns the subscription, and destroying it
// leaves the stream.
std::unique_ptr<VideoPacketSubscription> CorvaneVideo::packets() {
    std::unique_ptr<VideoPacketSubscription> subscription(new VideoPacketSubscription());
    if (gSubscribers.empty() && gMessenger != nullptr) {
        gMessenger->setHandler(kPacketChannel, &CorvaneVideo::_onPacketEvent);
        sendStreamCall("listen");
    }
    gSubscribers.push_back(subscription.get());
    return subscription;
}

// Removes every copy of the pointer; once the list is empty, "cancel" is sent and then the handler
// is removed.
void CorvaneVideo::_unsubscribe(VideoPacketSubscription* subscription) {
    gSubscribers.erase(std::remove(gSubscribers.begin(), gSubscribers.end(), subscription), gSubscribers.end());
    if (gSubscribers.empty() && gMessenger != nullptr) {
        sendStreamCall("cancel");
        gMessenger->setHandler(kPacketChannel, {});
    }
}

// Anything but a decoded success answer carrying a map is dropped. Missing or non-byte data gives
// an empty packet, and key is true only for a bool true.
void CorvaneVideo::_onPacketEvent(std::span<const uint8_t> message) {
    const toolkit::Decoded<toolkit::MethodResponse> event = toolkit::decodeResponse(message);
    if (!event.value || event.value->kind != toolkit::MethodResponse::Kind::Success ||
        !event.value->result.as<EncodableMap>()) {
        return;
    }
    const EncodableValue& fields = event.value->result;
    VideoPacket packet;
    if (const EncodableValue* data = fields.find("data")) {
        if (const auto* bytes = data->as<toolkit::EncodableBytes>()) {
            packet.data = QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
        }
    }
    const EncodableValue* key = fields.find("key");
    packet.key = key != nullptr && key->as<bool>() != nullptr && *key->as<bool>();
    // A listener may unsubscribe itself or another one while this runs.
    const std::vector<VideoPacketSubscription*> listeners = gSubscribers;
    for (VideoPacketSubscription* listener : listeners) {
        // A listener removed by an earlier emit in this loop is skipped, because its object may
        // already be destroyed.
        if (std::find(gSubscribers.begin(), gSubscribers.end(), listener) != gSubscribers.end()) {
            emit listener->packet(packet);
        }
    }
}

}  // namespace corvane
