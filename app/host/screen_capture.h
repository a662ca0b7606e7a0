// The host's one screen-capture stream, shared by every host session on the
// standard video path. The first session that needs it starts the capture,
// later ones reuse it, the last one to let go stops it. Starting also
// switches on the keep-awake measures and the `hostingActive` flag; stopping
// switches them off. Main thread only.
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

    // The shared stream; every caller that waits for the same start gets
    // the same stream or the same error. Log lines go to `log`.
    QCoro::Task<StreamResult> acquire(Log log);
    // Gives one reference back; the last one stops the capture.
    QCoro::Task<void> release(Log log);

    int users() const { return users_; }
    bool capturing() const { return stream_ != nullptr; }

private:
    class PendingStart;

    QCoro::Task<void> _runStart(std::shared_ptr<PendingStart> pending, Log log);
    QCoro::Task<StreamResult> _start(Log log);
    void _teardown();

    Platform platform_;
    AppSettings& settings_;
    std::shared_ptr<PendingStart> pending_;
    int users_ = 0;
    Stream stream_;
};

}  // namespace corvane
