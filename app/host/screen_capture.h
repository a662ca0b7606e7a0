// The host's one screen-capture stream, shared by every host session on the
// standard video path. The first session that needs it starts the capture,
// later ones reuse it, the last one to let go stops it. Each session holds
// the stream through a Lease, so the reference is given back however the
// session ends. Starting also switches on the keep-awake measures and the
// `hostingActive` flag; stopping switches them off. Main thread only.
#pragma once

#include "webrtc/display_media.h"
#include "webrtc/rtc_types.h"

#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace corvane {

class AppSettings;

namespace rtc {
class MediaStream;
}

class ScreenCapture {
public:
    using Log = std::function<void(const QString&)>;
    using Stream = std::shared_ptr<rtc::MediaStream>;
    using StreamResult = rtc::Result<Stream>;

    // One session's reference on the shared stream; given back when the
    // lease is reset or destroyed (the last one stops the capture). An empty
    // lease holds nothing. Must not outlive its ScreenCapture.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

        const Stream& stream() const { return stream_; }
        bool held() const { return capture_ != nullptr; }
        // Gives the reference back now; a second call does nothing.
        void reset();

    private:
        friend class ScreenCapture;
        Lease(ScreenCapture& capture, Stream stream, Log log);

        ScreenCapture* capture_ = nullptr;
        Stream stream_;
        Log log_;
    };
    using LeaseResult = rtc::Result<Lease>;

    // What the capture runs on: the screen sources, the display-media
    // request and the host's keep-awake measures.
    struct Platform {
        std::function<QList<rtc::DesktopSource>()> desktopSources;
        std::function<QCoro::Task<StreamResult>(rtc::DisplayMediaConstraints)> displayMedia;
        std::function<void(bool on)> setKeepAwake;
        std::function<void()> startDesktopPulse;
        std::function<void()> stopDesktopPulse;

        // This session's X display (DISPLAY) with the keep-awake measures.
        static Platform real();
        // The given X display; no keep-awake measures (nothing else of the
        // machine is touched).
        static Platform onDisplay(const QString& display);
    };

    // The capture of this process.
    static ScreenCapture& instance();

    ScreenCapture(Platform platform, AppSettings& settings);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // A lease on the shared stream; every caller that waits for the same
    // start gets the same stream or the same error. Log lines, also those of
    // giving the lease back, go to `log`.
    QCoro::Task<LeaseResult> acquire(Log log);

    int users() const { return users_; }
    bool capturing() const { return stream_ != nullptr; }

private:
    class PendingStart;

    QCoro::Task<void> _runStart(std::shared_ptr<PendingStart> pending, Log log);
    QCoro::Task<StreamResult> _start(Log log);
    void _release(const Log& log);
    void _teardown();

    Platform platform_;
    AppSettings& settings_;
    std::shared_ptr<PendingStart> pending_;
    int users_ = 0;
    Stream stream_;
};

}  // namespace corvane
