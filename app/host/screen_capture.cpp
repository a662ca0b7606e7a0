/*
 * Shares one screen-capture stream among many callers. `acquire` either joins the start that
 * `pending_` already holds or creates a `PendingStart` and runs `_runStart`, which awaits `_start`
 * and hands the outcome to every waiter through `PendingStart::finish`. Each successful caller
 * raises `users_` and gets a `Lease`. Resetting or destroying a lease calls `_release`, and the
 * last release runs `_teardown`. That also clears `pending_`, so the next `acquire` starts a new
 * capture instead of reusing the old outcome.
 */
#include "app/host/screen_capture.h"

#include "app/core/app_settings.h"
#include "app/host/keep_desktop.h"
#include "webrtc/media_stream.h"

#include <algorithm>
#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

// Every awaited task lives in a named variable: g++ 12 destroys the
// temporaries of a co_await expression twice when the awaited coroutine
// finishes during the resume.

namespace corvane {

// One start of the capture and its outcome, shared by all who wait for it.
class ScreenCapture::PendingStart {
public:
    // co_await resumes once the outcome is known (at once when it is).
    struct Outcome {
        // Awaitable over one start. It skips suspending when `result` is already set, as it is for
        // every `acquire` after a successful start, because `pending_` keeps the finished start
        // until teardown.
        PendingStart& start;
        bool await_ready() const noexcept { return start.result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { start.waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Outcome outcome() { return Outcome{*this}; }

    // The waiter list is swapped out before resuming. Each resumed waiter then runs against an
    // empty `waiters_`, and any later `co_await` sees `result` set and does not suspend.
    void finish(StreamResult outcome) {
        result = std::move(outcome);
        for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) {
            waiter.resume();
        }
    }

    std::optional<StreamResult> result;

private:
    std::vector<std::coroutine_handle<>> waiters_;
};

namespace {

// `display` overrides any display the caller put in `constraints`, so every request of one
// `Platform` goes to the display it was made for.
QCoro::Task<ScreenCapture::StreamResult> displayMediaOn(QString display, rtc::DisplayMediaConstraints constraints) {
    constraints.display = std::move(display);
    co_return rtc::getDisplayMedia(constraints);
}

// Builds a platform whose keep-awake and desktop-pulse callbacks do nothing. `real` replaces those
// three callbacks, while `onDisplay` keeps them as no-ops.
ScreenCapture::Platform platformFor(const QString& display) {
    ScreenCapture::Platform p;
    p.desktopSources = [display] { return rtc::getDesktopSources(display); };
    p.displayMedia = [display](rtc::DisplayMediaConstraints c) { return displayMediaOn(display, std::move(c)); };
    p.setKeepAwake = [](bool) {};
    p.startDesktopPulse = [] {};
    p.stopDesktopPulse = [] {};
    return p;
}

}  // namespace

ScreenCapture::Platform ScreenCapture::Platform::real() {
    Platform p = platformFor(QString());
    p.setKeepAwake = [](bool on) { corvane::setKeepAwake(on); };
    p.startDesktopPulse = [] { corvane::startDesktopPulse(); };
    p.stopDesktopPulse = [] { corvane::stopDesktopPulse(); };
    return p;
}

ScreenCapture::Platform ScreenCapture::Platform::onDisplay(const QString& display) { return platformFor(display); }

// Function-local static, built on the first call from the real platform and the app settings.
ScreenCapture& ScreenCapture::instance() {
    static ScreenCapture capture(Platform::real(), AppSettings::instance());
    return capture;
}

ScreenCapture::ScreenCapture(Platform platform, AppSettings& settings)
    : platform_(std::move(platform)), settings_(settings) {}

ScreenCapture::~ScreenCapture() = default;

ScreenCapture::Lease::Lease(ScreenCapture& capture, Stream stream, Log log)
    : capture_(&capture), stream_(std::move(stream)), log_(std::move(log)) {}

// The moved-from lease keeps no `capture_`, so its destructor gives nothing back and the reference
// is released only once.
ScreenCapture::Lease::Lease(Lease&& other) noexcept
    : capture_(std::exchange(other.capture_, nullptr)),
      stream_(std::move(other.stream_)),
      log_(std::move(other.log_)) {}

// Gives back the reference this lease already holds before taking over `other`'s. Otherwise
// assigning over a held lease would leave `users_` one too high.
ScreenCapture::Lease& ScreenCapture::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        reset();
        capture_ = std::exchange(other.capture_, nullptr);
        stream_ = std::move(other.stream_);
        log_ = std::move(other.log_);
    }
    return *this;
}

ScreenCapture::Lease::~Lease() { reset(); }

// Clearing `capture_` first is what makes a second call do nothing. `_release` is called with this
// lease's own log, so lines about giving the lease back go to the session that acquired it.
void ScreenCapture::Lease::reset() {
    stream_.reset();
    if (ScreenCapture* capture = std::exchange(capture_, nullptr)) {
        capture->_release(log_);
    }
}

QCoro::Task<ScreenCapture::LeaseResult> ScreenCapture::acquire(Log log) {
    // Our own reference: a failed start forgets the shared one.
    std::shared_ptr<PendingStart> pending = pending_;
    // No start is known, either on the first call or after a teardown, so this caller creates one
    // and launches it. Callers arriving while it runs, or after it succeeded, await the same
    // `PendingStart` and get the same stream or the same error.
    if (!pending) {
        pending = std::make_shared<PendingStart>();
        pending_ = pending;
        auto running = _runStart(pending, log);
        static_cast<void>(running);
    }
    co_await pending->outcome();
    const StreamResult result = *pending->result;
    // A failed start is shared by all its waiters. `_start` has already torn down, and this extra
    // teardown runs only while no lease is held.
    if (!result.ok()) {
        if (users_ == 0) {
            _teardown();
        }
        co_return LeaseResult::failure(result.error);
    }
    // Each success counts one user. For example, two sessions acquiring one after the other leave
    // `users_` at 2, and only the second release stops the capture.
    ++users_;
    settings_.hostingActive.set(true);
    if (users_ == 1) {
        log(QStringLiteral("Экран захвачен"));
    } else {
        log(QStringLiteral("Экран уже захвачен — переиспользую (потребителей: %1)").arg(users_));
    }
    co_return LeaseResult::success(Lease(*this, result.value, std::move(log)));
}

// Bridges `_start`'s result into the shared `PendingStart`. `pending` is held by value, so
// `finish` reaches the waiters even after a failed start has reset `pending_`.
QCoro::Task<void> ScreenCapture::_runStart(std::shared_ptr<PendingStart> pending, Log log) {
    auto starting = _start(log);
    StreamResult result = co_await starting;
    pending->finish(std::move(result));
}

QCoro::Task<ScreenCapture::StreamResult> ScreenCapture::_start(Log log) {
    platform_.setKeepAwake(true);
    platform_.startDesktopPulse();
    // The frame-rate setting is held to 5..30. For example, 60 becomes 30 and 2 becomes 5.
    const double frameRate = std::clamp(settings_.frameRate.get(), 5, 30);

    log(QStringLiteral("Ищу экраны (источники типа screen)…"));
    QList<rtc::DesktopSource> screens = platform_.desktopSources();
    // Only sources of type `screen` remain, and the log reports how many were found.
    screens.removeIf([](const rtc::DesktopSource& s) { return s.type != QLatin1String("screen"); });
    log(QStringLiteral("Найдено экранов: %1").arg(screens.size()));

    rtc::DisplayMediaConstraints constraints;
    // With no screen source, the request goes out with default constraints: no device id and no
    // frame rate.
    if (!screens.isEmpty()) {
        // Always the first screen: the monitor choice belongs to the own video path.
        constraints.deviceId = screens.first().id;
        constraints.frameRate = frameRate;
    } else {
        log(QStringLiteral("Источников нет — пробую getDisplayMedia(true)"));
    }
    auto requesting = platform_.displayMedia(constraints);
    StreamResult result = co_await requesting;
    // On failure, `_teardown` undoes the keep-awake and pulse steps taken at the start of this
    // method.
    if (!result.ok()) {
        log(QStringLiteral("ОШИБКА захвата экрана: ") + result.error);
        _teardown();
        co_return result;
    }
    stream_ = result.value;
    log(QStringLiteral("Видео-дорожек: %1").arg(stream_->getVideoTracks().size()));
    co_return result;
}

// The count never drops below zero, so a release that arrives after a teardown has already zeroed
// it still ends in one more teardown and log line.
void ScreenCapture::_release(const Log& log) {
    if (users_ >= 1) {
        --users_;
    }
    if (users_ < 1) {
        log(QStringLiteral("Последняя хост-сессия закрыта — останавливаю захват"));
        _teardown();
    } else {
        log(QStringLiteral("Захват экрана продолжается (потребителей: %1)").arg(users_));
    }
}

// Resets every piece of shared state: the pending start, the user count, the stream, the
// `hostingActive` flag, keep-awake and the desktop pulse. The stream is taken out before its
// tracks are stopped, so `capturing()` is already false while they stop.
void ScreenCapture::_teardown() {
    pending_.reset();
    users_ = 0;
    const Stream stream = std::exchange(stream_, nullptr);
    settings_.hostingActive.set(false);
    platform_.setKeepAwake(false);
    platform_.stopDesktopPulse();
    if (stream) {
        for (rtc::MediaStreamTrack* track : stream->getTracks()) {
            track->stop();
        }
    }
}

}  // namespace corvane
