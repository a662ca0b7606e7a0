// CorvaneVideo: the application's only access to the video plug-in, through
// its method channel "corvane/video" and its event channel
// "corvane/video/packets". Each operation decides whether a plug-in failure
// becomes a neutral answer or a VideoPluginError for the caller. UI thread only.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "toolkit/standard_codec.h"



namespace corvane {

namespace toolkit {
class HostMessenger;
class HostTextures;
}  // namespace toolkit

struct VideoPacket {
    QByteArray data;  // one H.264 access unit, Annex B
    bool key = false;
};

struct VideoSize {
    int width = 0;
    int height = 0;
};

struct CaptureOptions {
    int bitrate = 15000000;
    bool cursor = false;
    int fps = 30;
    int monitor = 0;
};

// Receives every frame the plug-in sends while it exists.
class VideoPacketSubscription : public QObject {
    Q_OBJECT
public:
    ~VideoPacketSubscription() override;

signals:
    void packet(const corvane::VideoPacket& packet);

private:
    friend class CorvaneVideo;
    VideoPacketSubscription() = default;
};

class CorvaneVideo {
public:
    static constexpr const char* kMethodChannel = "corvane/video";
    static constexpr const char* kPacketChannel = "corvane/video/packets";

    // The messenger the plug-in was registered with; none (the default): every
    // call meets a missing plug-in. The textures are where the decoder's
    // pictures are lent for drawing.
    static void attach(toolkit::HostMessenger* messenger, toolkit::HostTextures* textures = nullptr);
    // None without a plug-in.
    static toolkit::HostTextures* textures();

    // false for no answer, an error answer or a missing plug-in.
    static QCoro::Task<bool> canDecode();
    static QCoro::Task<bool> canCapture();
    static QCoro::Task<bool> hostViaService();
    static QCoro::Task<bool> inputViaService();
    static QCoro::Task<bool> sendInput(const QString& eventText);

    // No answer raises the state error "Не удалось запустить захват"; the
    // plug-in's "capture" error and all others propagate.
    static QCoro::Task<VideoSize> startCapture(CaptureOptions options = {});
    static QCoro::Task<void> stopCapture();
    static QCoro::Task<void> setBitrate(int bitrate);
    // Error answers and a missing plug-in are ignored.
    static QCoro::Task<void> setCursor(bool on);
    static QCoro::Task<void> requestKeyframe();
    // "?" for no answer or an error answer; a missing plug-in propagates.
    static QCoro::Task<QString> encoderName();
    // Empty for no answer.
    static QCoro::Task<QVariantMap> stats();
    // Empty for no answer, an error answer or a missing plug-in.
    static QCoro::Task<QStringList> monitors();

    // The texture id. No answer raises the state error "Не удалось создать
    // декодер"; the plug-in's "decoder" error and all others propagate.
    static QCoro::Task<int64_t> createDecoder(int width, int height);
    // Whether a new picture was decoded; false for no answer.
    static QCoro::Task<bool> submit(const QByteArray& data, bool key);
    // None when the plug-in answers nothing or no width.
    static QCoro::Task<std::optional<VideoSize>> decodedSize();
    static QCoro::Task<void> destroyDecoder();

    // A new listener of the frame stream; frames sent while nobody listens
    // are lost.
    static std::unique_ptr<VideoPacketSubscription> packets();

private:
    friend class VideoPacketSubscription;

    // The result; raises the failure. Its arguments are built by the caller
    // (see PluginAnswer on why no coroutine that raises takes them).
    static QCoro::Task<toolkit::EncodableValue> _call(const char* method, const toolkit::EncodableValue* arguments);
    static QCoro::Task<bool> _ask(const char* method, const toolkit::EncodableValue* arguments);
    static void _onPacketEvent(std::span<const uint8_t> message);
    static void _unsubscribe(VideoPacketSubscription* subscription);
};

}  // namespace corvane
