// Two real sessions, host and controller, on loopback with their signaling
// wired to each other: negotiation and its log, the early-message queue,
// heartbeat and liveness on a driven clock, close and bye, the data-channel
// messages of the session and the controller's input transport.
#include "http_stub.h"
#include "session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/host/input_record.h"
#include "app/host/key_map.h"
#include "app/screens/controller_screen.h"
#include "app/screens/remote_picture.h"
#include "app/screens/session_page.h"
#include "webrtc/peer_connection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QtTest/QTest>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using rtc::test::waitFor;
using rtc::test::waitTask;

qsizetype firstIndex(const QStringList& log, const QString& prefix) {
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log[i].startsWith(prefix)) {
            return i;
        }
    }
    return -1;
}

TEST(RtcSessionPair, NegotiatesOpensChannelsAndLogsTheWay) {
    SessionPair pair;
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] { return pair.controllerRecord.hasLineStarting("Путь связь: "); }));

    const SideRecord& h = pair.hostRecord;
    for (const char* line : {"Служба ввода: false", "Канал ввода создан (инъекция: локальный SendInput)",
                             "Канал движения создан", "Offer отправлен (стартовый битрейт поднят)",
                             "Получен SDP: answer", "Битрейт в answer поднят (start/min/max)", "PC: connected"}) {
        EXPECT_TRUE(h.hasLine(QString::fromUtf8(line))) << line;
    }
    const SideRecord& c = pair.controllerRecord;
    for (const char* line : {"Жду экран от host-id…", "Получен SDP: offer", "Answer отправлен", "Канал ввода открыт",
                             "Канал движения открыт", "Канал данных открыт", "PC: connected"}) {
        // The channels are announced one by one; "move" may come after "data" is open.
        EXPECT_TRUE(waitFor([&] { return c.hasLine(QString::fromUtf8(line)); }, 5000)) << line;
    }
    // Gathering may still be going on when the first pair connects.
    EXPECT_TRUE(waitFor([&] { return c.hasLineStarting("Мой ICE-кандидат: локальный (udp "); }, 5000))
        << c.log.join('\n').toStdString();
    EXPECT_TRUE(c.hasLineStarting("ICE-кандидат партнёра: локальный (udp "));
    EXPECT_TRUE(c.hasLineStarting("Связь установлена. Мои кандидаты: локальных "));
    EXPECT_TRUE(c.hasLineStarting("Путь связь: "));
    // Offer and answer travel as {"kind":"sdp","type","sdp"}, candidates with their mid and index.
    const QJsonObject offer = pair.hostSignaling.sent.first();
    EXPECT_EQ(offer.value("kind"), QStringLiteral("sdp"));
    EXPECT_EQ(offer.value("type"), QStringLiteral("offer"));
    EXPECT_TRUE(offer.value("sdp").toString().contains("\r\nm=application"));
    const QJsonObject candidate = pair.controllerSignaling.sent.last();
    EXPECT_EQ(candidate.value("kind"), QStringLiteral("candidate"));
    EXPECT_TRUE(candidate.value("sdpMLineIndex").isDouble());
}

TEST(RtcSessionPair, HeartbeatArrivesEveryTwoSeconds) {
    SessionPair pair;
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    int beats = 0;
    pair.controller->dataProtocol().on("hb", [&](const QJsonObject&) { ++beats; });
    QTest::qWait(6500);
    // Three beats in 6.5 s; one either way for a busy machine.
    EXPECT_GE(beats, 2);
    EXPECT_LE(beats, 4);
    EXPECT_EQ(pair.controllerRecord.closed, 0);
}

// The watching side, its partner last heard now, gives up at 10 s of
// silence and not before; the partner learns it from the "bye".
void expectClosedAtTheSilenceLimit(ManualTimers& timers, RtcSession& watching, const SideRecord& record,
                                   const SideRecord& partner) {
    timers.advance(9999ms);
    timers.fire(2s);
    EXPECT_FALSE(watching.isClosed());
    timers.advance(1ms);
    timers.fire(2s);
    EXPECT_TRUE(watching.isClosed());
    EXPECT_EQ(record.stalled, QStringList{"партнёр не отвечает"});
    EXPECT_TRUE(record.hasLine("Партнёр не отвечает: пульс пропал — закрываю сессию"));
    EXPECT_EQ(timers.live(2s), 0);
    ASSERT_TRUE(waitFor([&] { return partner.closed == 1; }));
}

TEST(RtcSessionLiveness, ClosesTenSecondsAfterTheLastHeartbeat) {
    SessionPair pair({.manualTimers = true});
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    int beats = 0;
    pair.controller->dataProtocol().on("hb", [&](const QJsonObject&) { ++beats; });
    ASSERT_EQ(pair.hostTimers.fire(2s), 1);
    ASSERT_TRUE(waitFor([&] { return beats == 1; }));

    expectClosedAtTheSilenceLimit(pair.controllerTimers, *pair.controller, pair.controllerRecord, pair.hostRecord);
}

// The controller beats too; from its first beat on the host gives up on a
// silent controller as the controller does on a silent host.
TEST(RtcSessionLiveness, HostClosesTenSecondsAfterTheControllersLastHeartbeat) {
    SessionPair pair({.manualTimers = true});
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    EXPECT_EQ(pair.hostTimers.live(2s), 1) << "the host watches before the controller's first heartbeat";
    pair.controllerTimers.fire(2s);
    // The host's heartbeat and now its check.
    ASSERT_TRUE(waitFor([&] { return pair.hostTimers.live(2s) == 2; }));

    expectClosedAtTheSilenceLimit(pair.hostTimers, *pair.host, pair.hostRecord, pair.controllerRecord);
}

TEST(RtcSessionLiveness, ClosesFortyFiveSecondsAfterConnectingWhenNothingArrives) {
    SessionPair pair({.manualTimers = true});
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    pair.controllerTimers.advance(44s);
    pair.controllerTimers.fire(2s);
    EXPECT_FALSE(pair.controller->isClosed());
    pair.controllerTimers.advance(1s);
    pair.controllerTimers.fire(2s);
    EXPECT_TRUE(pair.controller->isClosed());
    EXPECT_EQ(pair.controllerRecord.stalled, QStringList{"связь не установилась"});
    EXPECT_TRUE(pair.controllerRecord.hasLine("Связь не установилась за 45 с — закрываю сессию"));
}

TEST(RtcSessionClose, SecondCloseDoesNothingAndByeClosesThePartner) {
    SessionPair pair;
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitDone(pair.controller->close()));
    ASSERT_TRUE(waitDone(pair.controller->close()));
    EXPECT_EQ(pair.controllerRecord.byes, 1);
    EXPECT_EQ(pair.controllerRecord.closed, 1);
    ASSERT_TRUE(waitFor([&] { return pair.hostRecord.closed == 1; }));
    EXPECT_EQ(pair.host->peerConnection()->connectionState(), rtc::PeerConnectionState::Closed);
    // Closing stops the host's heartbeat.
    EXPECT_TRUE(pair.host->isClosed());
}

TEST(RtcSessionQueue, OfferWhileTheControllerFetchesTheIceListIsAnsweredAfterStart) {
    HttpStub server;
    server.body = R"({"iceServers":[{"urls":"stun:127.0.0.1:9"}]})";
    server.delayMs = 1500;
    IceConfig slowIce;
    slowIce.setAccountServer(server.base());
    SessionPair pair({.controllerIce = &slowIce});

    auto controllerStart = pair.controller->start();
    ASSERT_TRUE(waitTask(pair.host->start())->ok());
    ASSERT_TRUE(waitFor([&] { return !pair.hostSignaling.sent.isEmpty(); }));
    QTest::qWait(100);
    EXPECT_FALSE(pair.controller->isStarted());
    EXPECT_FALSE(pair.controllerRecord.hasLine("Получен SDP: offer"));

    ASSERT_TRUE(pair.waitConnected());
    EXPECT_EQ(server.paths, QStringList{"/api/turn"});
    EXPECT_TRUE(pair.controllerRecord.hasLine("Связь: серверов 1, только прямое соединение"));
    EXPECT_LT(firstIndex(pair.controllerRecord.log, "Жду экран"), firstIndex(pair.controllerRecord.log, "Получен SDP: offer"));
}

TEST(RtcSessionQueue, CandidatesBeforeTheRemoteDescriptionAreAddedAfterIt) {
    SessionPair pair;
    ASSERT_TRUE(waitTask(pair.controller->start())->ok());
    pair.hostSignaling.holdSdp = true;
    ASSERT_TRUE(waitTask(pair.host->start())->ok());
    ASSERT_TRUE(waitFor([&] {
        return pair.host->peerConnection()->iceGatheringState() == rtc::IceGatheringState::Complete &&
               pair.controllerRecord.hasLineStarting("ICE-кандидат партнёра: ");
    }));
    QTest::qWait(100);
    pair.hostSignaling.release();
    ASSERT_TRUE(pair.waitConnected());
    const QStringList& log = pair.controllerRecord.log;
    EXPECT_LT(firstIndex(log, "ICE-кандидат партнёра: "), firstIndex(log, "Получен SDP: offer"));
}

TEST(RtcSessionData, HostStatisticsRequestAndAnswerTexts) {
    SessionPair pair({.manualTimers = true});
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());

    pair.controller->requestHostStats(true);
    ASSERT_TRUE(waitFor([&] { return pair.hostTimers.live(1s) == 1; }));
    // Anything but the literal true stops the timer.
    pair.controller->dataProtocol().send({{"t", "sreq"}, {"on", "yes"}});
    ASSERT_TRUE(waitFor([&] { return pair.hostTimers.live(1s) == 0; }));

    pair.host->dataProtocol().send({{"t", "sres"}, {"v", "хост: VP8"}});
    ASSERT_TRUE(waitFor([&] { return pair.controller->hostStats.get() == QStringLiteral("хост: VP8"); }));
    pair.host->dataProtocol().send({{"t", "sres"}, {"v", QJsonValue()}});
    ASSERT_TRUE(waitFor([&] { return !pair.controller->hostStats.get().has_value(); }));
}

class RecordingInput : public SessionInput {
public:
    explicit RecordingInput(QStringList& into) : into_(into) {}
    void handle(const QString& text) override { into_ << text; }
    void setViaService(bool) override {}
    bool viaService() const override { return false; }

private:
    QStringList& into_;
};

TEST(RtcSessionInput, MovesAreThrottledOtherRecordsAllArriveViewOnlyDropsAll) {
    SessionPair pair({.manualTimers = true});
    QStringList received;
    pair.host->setInput(std::make_unique<RecordingInput>(received));
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] { return pair.controllerRecord.hasLine("Канал движения открыт"); }));

    // 100 moves within 50 ms: one per 8 ms goes out (0, 8, ..., 48 ms).
    for (int i = 0; i < 100; ++i) {
        pair.controller->sendInput(InputRecord::move(0.5, 0.25).text());
        pair.controller->sendInput(InputRecord::button(0, i % 2 == 0, 0.5, 0.25).text());
        if (i % 2 == 1) {
            pair.controllerTimers.advance(1ms);
        }
    }
    ASSERT_TRUE(waitFor([&] { return received.size() >= 107; }));
    QTest::qWait(200);
    EXPECT_EQ(received.count(R"({"t":"m","x":0.5,"y":0.25})"), 7);
    EXPECT_EQ(received.size(), 107);

    pair.hostViewOnly = true;
    received.clear();
    pair.controller->sendInput(InputRecord::key({65, std::nullopt}, true).text());
    pair.controllerTimers.advance(20ms);
    pair.controller->sendInput(InputRecord::move(0.1, 0.1).text());
    QTest::qWait(500);
    EXPECT_TRUE(received.isEmpty());
}

TEST(RtcSessionInput, TheSessionScreensRecordsReachTheHostAsWritten) {
    SessionPair pair;
    QStringList received;
    pair.host->setInput(std::make_unique<RecordingInput>(received));
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] { return pair.controllerRecord.hasLine("Канал ввода открыт"); }));

    const std::unique_ptr<SessionPage> page(controller_screen::make(*pair.controller, [] {}, [] {}));
    page->resize(800, 600);
    page->show();
    QImage frame(400, 300, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    page->showFrame(frame);
    QApplication::processEvents();
    auto* picture = page->findChild<RemotePicture*>(QStringLiteral("remoteInput"));
    ASSERT_NE(picture, nullptr);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(picture, &press);
    QTest::mousePress(picture, Qt::LeftButton, {}, picture->pictureRect().center().toPoint());
    // Released beyond the corner: clamped to exactly 1.
    QTest::mouseRelease(picture, Qt::LeftButton, {}, picture->pictureRect().bottomRight().toPoint() + QPoint(50, 50));

    // The record's key order and its real numbers travel unchanged.
    ASSERT_TRUE(waitFor([&] { return received.size() >= 3; }, 5000)) << received.join('\n').toStdString();
    EXPECT_EQ(received[0].toStdString(), R"({"t":"k","vk":65,"d":true})");
    EXPECT_TRUE(received[1].startsWith(R"({"t":"b","b":0,"d":true,"x":)")) << received[1].toStdString();
    EXPECT_EQ(received[2].toStdString(), R"({"t":"b","b":0,"d":false,"x":1.0,"y":1.0})");
}

}  // namespace
}  // namespace corvane::test
