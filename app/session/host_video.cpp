/*
 * Chooses how the host sends its picture: its own native video path when the engine choice and the
 * peer allow it and capture works, otherwise standard WebRTC video. When the own path is used,
 * start still reserves a standard track, so fallBack can later start standard video and
 * renegotiate. beforeOffer and applyQuality act on the own path or the standard one, depending on
 * own_.active(), while afterOffer and fallBack always use the standard path.
 */
#include "app/session/host_video.h"

#include "app/corvane_video/corvane_video.h"
#include "app/session/session_negotiation.h"
#include "app/session/standard_video.h"

#include <QPointer>

// Every awaited task lives in a named variable: g++ 12 destroys the
// temporaries of a co_await expression twice when the awaited coroutine
// finishes during the resume.

namespace corvane {

HostVideo::HostVideo(StandardVideo& standard, NativeVideoHost& own, SessionNegotiation& negotiation,
                     HostVideoChoice choice, std::function<bool()> closed, SessionLog log)
    : standard_(standard),
      own_(own),
      negotiation_(negotiation),
      choice_(std::move(choice)),
      closed_(std::move(closed)),
      log_(std::move(log)) {}

QCoro::Task<rtc::Status> HostVideo::start(rtc::PeerConnection& pc) {
    QPointer<HostVideo> self(this);
    auto own = _startOwnPath(pc);
    const bool onOwnPath = co_await own;
    // A session that closed during the attempt ends with success and nothing more started.
    if (!self || closed_()) {
        co_return rtc::Status{};
    }
    if (onOwnPath) {
        // The track's place in the offer is kept, so that a later fall-back
        // needs no new media section.
        if (const rtc::Status reserved = standard_.reserve(pc, choice_.codec); !reserved.ok()) {
            // A failed reservation only logs; the own path keeps carrying the picture.
            log_(QStringLiteral("Переход на WebRTC будет невозможен: ") + reserved.error);
        }
        co_return rtc::Status{};
    }
    auto video = standard_.start(pc);
    const rtc::Status started = co_await video;
    co_return started;
}

// True when the own path carries the picture; false when the standard path has to.
QCoro::Task<bool> HostVideo::_startOwnPath(rtc::PeerConnection& pc) {
    QPointer<HostVideo> self(this);
    // For example, the native engine with a peer lacking native video goes straight to the
    // standard path.
    if (choice_.engine != QLatin1String("native") || !choice_.peerNativeVideo) {
        co_return false;
    }
    auto asking = CorvaneVideo::canCapture();
    const bool canCapture = co_await asking;
    if (!self || !canCapture || closed_()) {
        co_return false;
    }
    auto starting = own_.start(pc, choice_.capture);
    const rtc::Status started = co_await starting;
    if (!self) {
        co_return false;
    }
    if (!started.ok()) {
        log_(QStringLiteral("Свой видеотракт недоступен (") + started.error + QStringLiteral(") — перехожу на WebRTC"));
        // The own path is abandoned before start goes on to standard video, so the two are never
        // set up together.
        own_.abandon();
        co_return false;
    }
    co_return true;
}

void HostVideo::beforeOffer() {
    if (!own_.active()) {
        // The codec preference matters only when the standard path carries the picture.
        standard_.preferCodec(choice_.codec);
    }
}

void HostVideo::afterOffer() { standard_.applyDegradation(); }

// Starts standard video, sets the codec, sends a fresh offer, and applies degradation only after
// that offer succeeded, in the same order as beforeOffer and afterOffer.
QCoro::Task<void> HostVideo::fallBack(rtc::PeerConnection* pc) {
    QPointer<HostVideo> self(this);
    if (!pc || closed_()) {
        co_return;
    }
    auto video = standard_.start(*pc);
    const rtc::Status started = co_await video;
    if (!self || closed_()) {
        co_return;
    }
    if (!started.ok()) {
        log_(QStringLiteral("Переход на WebRTC не удался: ") + started.error);
        co_return;
    }
    standard_.preferCodec(choice_.codec);
    auto offering = negotiation_.sendOffer(QStringLiteral("Offer отправлен заново (переход на WebRTC)"));
    const rtc::Status offered = co_await offering;
    if (!self || !offered.ok()) {
        co_return;
    }
    standard_.applyDegradation();
}

void HostVideo::applyQuality(const QString& level) {
    if (own_.active()) {
        own_.applyQuality(level);
    } else {
        standard_.applyQuality(level);
    }
}

}  // namespace corvane
