#include "app/screens/controller_screen.h"

#include <QPointer>

#include "app/core/home_log_sink.h"
#include "app/screens/session_page.h"
#include "app/session/rtc_session.h"
#include "webrtc/media_stream.h"

namespace corvane::controller_screen {

namespace {

// Keeps a subscription as long as the page lives.
class SubscriptionHolder : public QObject {
public:
    SubscriptionHolder(Subscription subscription, QObject* parent)
        : QObject(parent), subscription_(std::move(subscription)) {}

private:
    Subscription subscription_;
};

QCoro::Task<> answerStatsLine(QPointer<RtcSession> session,
                              std::function<void(const QString&)> answer) {
    if (!session) {
        answer(QString());
        co_return;
    }
    const std::optional<QString> line = co_await session->videoStatsLine();
    answer(line.value_or(QString()));
}

}  // namespace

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
    // The native video path needs the video plug-in, which this build has not got.
    links.nativeVideoActive = [] { return false; };
    links.log = [](const QString& text) { addToHomeLog(text); };

    auto* page = new SessionPage(rtc.partnerId(), std::move(links));
    QPointer<SessionPage> target(page);
    new SubscriptionHolder(rtc.hostStats.subscribe([target](const std::optional<QString>& text) {
        if (target) {
            target->setHostStats(text.value_or(QString()));
        }
    }),
                           page);
    return page;
}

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
