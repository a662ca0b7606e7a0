/*
 * Builds and feeds the controller's session page. `make` wires the page's links to the
 * `RtcSession`, always through a `QPointer`, so calls made after the session is gone do nothing.
 * Session values reach the page through subscriptions owned by `SubscriptionHolder` children of
 * the page. `showNativeVideo` draws decoder textures for the session's current texture id, and
 * `showStream` connects the first video track of a media stream to the page.
 */
#include "app/screens/controller_screen.h"

#include <QPointer>

#include "app/core/home_log_sink.h"
#include "app/corvane_video/corvane_video.h"
#include "app/screens/session_page.h"
#include "app/session/rtc_session.h"
#include "toolkit/host/host_textures.h"
#include "webrtc/media_stream.h"

namespace corvane::controller_screen {

namespace {

// Keeps a subscription as long as the page lives.
class SubscriptionHolder : public QObject {
public:
    // Parented to the page, so Qt destroys it, together with the subscription it holds, when the
    // page is destroyed.
    SubscriptionHolder(Subscription subscription, QObject* parent)
        : QObject(parent), subscription_(std::move(subscription)) {}

private:
    Subscription subscription_;
};

// Calls `answer` exactly once. It passes an empty text when the session is gone or has no
// statistics line.
QCoro::Task<> answerStatsLine(QPointer<RtcSession> session,
                              std::function<void(const QString&)> answer) {
    if (!session) {
        answer(QString());
        co_return;
    }
    const std::optional<QString> line = co_await session->videoStatsLine();
    answer(line.value_or(QString()));
}

// The own video path: the decoder's texture is drawn as the page's picture
// each time the plug-in has a new one; size and statistics follow the session.
void showNativeVideo(RtcSession& rtc, SessionPage& page) {
    QPointer<SessionPage> target(&page);
    new SubscriptionHolder(rtc.nativeSize.subscribe([target](const std::optional<QSize>& size) {
        if (target) {
            target->setNativeSize(size.value_or(QSize()));
        }
    }),
                           &page);
    new SubscriptionHolder(rtc.nativeStats.subscribe([target](const std::optional<QString>& text) {
        if (target) {
            target->setNativeStats(text.value_or(QString()));
        }
    }),
                           &page);
    // Without a texture source, size and statistics still reach the page, but no native frames are
    // drawn.
    toolkit::HostTextures* textures = CorvaneVideo::textures();
    if (textures == nullptr) {
        return;
    }
    QPointer<RtcSession> session(&rtc);
    QObject::connect(textures, &toolkit::HostTextures::frameAvailable, &page, [textures, session, target](qint64 id) {
        // Frames are ignored unless they carry the texture id the session currently reports, so
        // frames for another session's texture never reach this page.
        if (!session || !target || session->nativeTexture.get() != std::optional<int64_t>(id)) {
            return;
        }
        // The picture is only lent while drawing: the page keeps its own copy.
        textures->withPicture(id, [&target](const QImage& picture) { target->showFrame(picture.copy()); });
    });
}

}  // namespace

// Every link that touches the session checks the guard first, so the page may outlive the session.
// For example, `nativeVideoActive` then answers false.
SessionPage* make(RtcSession& rtc, std::function<void()> end, std::function<void()> quickSend,
                  std::function<void()> openFileManager) {
    QPointer<RtcSession> session(&rtc);
    SessionPageLinks links;
    links.sendInput = [session](const InputRecord& record) {
        if (session) {
            session->sendInput(record.text());
        }
    };
    links.end = std::move(end);
    links.quickSend = std::move(quickSend);
    links.openFileManager = std::move(openFileManager);
    links.setQuality = [session](const QString& level) {
        if (session) {
            session->setQuality(level);
        }
    };
    links.requestHostStats = [session](bool on) {
        if (session) {
            session->requestHostStats(on);
        }
    };
    links.videoStatsLine = [session](std::function<void(const QString&)> answer) {
        static_cast<void>(answerStatsLine(session, std::move(answer)));
    };
    links.nativeVideoActive = [session] { return session && session->nativeVideoActive(); };
    links.log = [](const QString& text) { addToHomeLog(text); };

    // Created without a parent; the caller places and owns the page.
    auto* page = new SessionPage(rtc.partnerId(), std::move(links));
    QPointer<SessionPage> target(page);
    new SubscriptionHolder(rtc.hostStats.subscribe([target](const std::optional<QString>& text) {
        if (target) {
            target->setHostStats(text.value_or(QString()));
        }
    }),
                           page);
    showNativeVideo(rtc, *page);
    return page;
}

// Does nothing for a null stream or a stream without video tracks. `Qt::UniqueConnection` keeps
// repeated calls with the same track from delivering each frame twice.
void showStream(SessionPage& page, rtc::MediaStream* stream) {
    if (stream == nullptr) {
        return;
    }
    const QList<rtc::MediaStreamTrack*> tracks = stream->getVideoTracks();
    if (tracks.isEmpty()) {
        return;
    }
    QObject::connect(tracks.first(), &rtc::MediaStreamTrack::frameArrived, &page,
                     &SessionPage::showFrame, Qt::UniqueConnection);
}

}  // namespace corvane::controller_screen
