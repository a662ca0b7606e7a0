// Installations meeting through a real corvane-server: a controller connects
// by ID, an auto-accepting host starts its session, either side ends it, and
// a fifth controller finds the host full.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/i18n.h"
#include "home_fixture.h"
#include "webrtc/peer_connection.h"

namespace corvane::test {
namespace {

constexpr int kWaitMs = 60000;

class HomeSessionsTest : public ::testing::Test {
protected:
    // Controllers and the host are destroyed first, then the test waits up to 10 s for every
    // peer-connection engine to be released, so each test starts with none left alive from the
    // previous one.
    void TearDown() override {
        controllers_.clear();
        host_.reset();
        // Let the closed connections release their engines before the next test.
        static_cast<void>(
            QTest::qWaitFor([] { return rtc::PeerConnection::liveEngineCount() == 0; }, 10000));
    }

    // Built on first use with true as the second argument, then reused, so every call within one
    // test returns the same installation; a failed registration is recorded as a test failure but
    // the reference is still returned.
    Installation& host() {
        if (!host_) {
            host_ = std::make_unique<Installation>(server_, true);
            EXPECT_TRUE(host_->waitRegistered());
        }
        return *host_;
    }

    // Each call adds a fresh installation built with false and waits for its registration;
    // unique_ptr keeps the object in place when the vector grows, so references returned earlier
    // stay valid.
    Installation& addController() {
        controllers_.push_back(std::make_unique<Installation>(server_, false));
        EXPECT_TRUE(controllers_.back()->waitRegistered());
        return *controllers_.back();
    }

    // The controller asks for the host through the peer-ID field, as the user does.
    static void connect(Installation& controller, const QString& hostId) {
        // The ID is padded with blanks on both sides, so a session only comes up if the connect
        // path accepts a value with surrounding spaces, as a user might type or paste it.
        controller.view.field = QStringLiteral(" ") + hostId + QStringLiteral(" ");
        // The result of _connect is discarded; success is observed afterwards through
        // waitSessionUp.
        static_cast<void>(controller.state->_connect());
    }

    // A session counts as up only when all four hold at once: the host lists the controller among
    // its peers, the controller's peer is the host, the controller holds a session object and it
    // has logged the controller-role session line.
    static bool waitSessionUp(Installation& host, Installation& controller) {
        return QTest::qWaitFor(
            [&] {
                return host.state->hostPeers().contains(controller.id()) &&
                       controller.state->controllerPeer() == host.id() &&
                       controller.state->controllerSession() != nullptr &&
                       controller.hasLog(QStringLiteral("Сессия с %1 (контроллер)").arg(host.id()));
            },
            kWaitMs);
    }

    // The expected notice comes from corvane::tr with the peer filled in as {id}, so the
    // comparison follows whichever language the texts resolve to.
    static QString ended(const QString& peer) {
        return corvane::tr(QStringLiteral("session_ended"), {{QStringLiteral("id"), peer}});
    }

    // server_ is declared before the installations, so C++ destroys it after them; TearDown also
    // clears them explicitly before waiting on the engines.
    TestServer server_;
    std::unique_ptr<Installation> host_;
    std::vector<std::unique_ptr<Installation>> controllers_;
};

TEST_F(HomeSessionsTest, ControllerConnectsByIdAndTheAutoAcceptingHostStartsASession) {
    Installation& hostSide = host();
    Installation& controller = addController();
    connect(controller, hostSide.id());
    ASSERT_TRUE(waitSessionUp(hostSide, controller));
    EXPECT_TRUE(hostSide.hasLog(QStringLiteral("Авто-приём: разрешил %1 — стартую как хост")
                                    .arg(controller.id())));
    // Zero consent prompts on the host shows it admitted the controller without asking.
    EXPECT_EQ(hostSide.view.consents, 0);
    EXPECT_TRUE(controller.hasLog(QStringLiteral("Ответ от %1: принят").arg(hostSide.id())));
    // The peer connection comes up through the server's relay of the negotiation.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(controller.state->logLines().begin(),
                               controller.state->logLines().end(), [](const QString& line) {
                                   return line.startsWith(QStringLiteral("Связь установлена"));
                               });
        },
        kWaitMs));
    // The controller opened exactly one screen, with the intro flag set, while the host opened
    // none.
    EXPECT_EQ(controller.view.screenOpens, 1);
    EXPECT_TRUE(controller.view.lastIntro);
    EXPECT_EQ(hostSide.view.screenOpens, 0);
    // The connecting state must have been cleared once the session is established.
    EXPECT_FALSE(controller.state->connecting());
}

TEST_F(HomeSessionsTest, QuickSendFromTheSessionCardDeliversTheFileToTheHostsDownloads) {
    QTemporaryDir documents;
    // The documents folder is redirected before the host exists, so the received file lands under
    // this temporary folder in Corvane/Downloads.
    qputenv("CORVANE_DOCUMENTS_DIR", documents.path().toUtf8());
    Installation& hostSide = host();
    Installation& controller = addController();
    connect(controller, hostSide.id());
    ASSERT_TRUE(waitSessionUp(hostSide, controller));
    // Sending needs the data channel, so the test waits for its log line first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasLog(QStringLiteral("Канал данных открыт")); }, kWaitMs));

    // A cancelled chooser sends nothing.
    static_cast<void>(controller.state->_pickAndSendFile());
    // A short pause gives a wrongly started send time to post its notice before the absence is
    // checked.
    QTest::qWait(200);
    EXPECT_FALSE(controller.hasNotice(corvane::tr(QStringLiteral("sending_file"))));

    QFile file(documents.filePath("report.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("quarterly figures");
    file.close();
    controller.view.pickedFile = file.fileName();
    // This time the file to pick is set and the host ID is passed, so the send goes to that peer.
    static_cast<void>(controller.state->_pickAndSendFile(hostSide.id()));
    const QString saved = documents.filePath("Corvane/Downloads/report.txt");
    // The host logs the full saved path, which also confirms the target folder and the kept file
    // name.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hostSide.hasLog(QStringLiteral("Файл сохранён: ") + saved); }, kWaitMs));
    EXPECT_TRUE(controller.hasNotice(corvane::tr(QStringLiteral("sending_file"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.hasLog(QStringLiteral("Файл отправлен: report.txt")); }, kWaitMs));
    QFile received(saved);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    // The contents must arrive byte for byte.
    EXPECT_EQ(received.readAll(), QByteArray("quarterly figures"));
    qunsetenv("CORVANE_DOCUMENTS_DIR");
}

// One end-of-session scenario: name becomes the test name suffix, and hostEnds picks which side
// calls endSession.
struct EndCase {
    const char* name;
    bool hostEnds;
};

class HomeSessionEndTest : public HomeSessionsTest,
                           public ::testing::WithParamInterface<EndCase> {};

TEST_P(HomeSessionEndTest, EndingOnEitherSideShowsSessionEndedOnBoth) {
    Installation& hostSide = host();
    Installation& controller = addController();
    connect(controller, hostSide.id());
    ASSERT_TRUE(waitSessionUp(hostSide, controller));
    if (GetParam().hostEnds) {
        hostSide.state->endSession(controller.id());
    } else {
        controller.state->endSession(hostSide.id());
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return hostSide.hasNotice(ended(controller.id())) &&
                   controller.hasNotice(ended(hostSide.id()));
        },
        kWaitMs))
        << "host: " << hostSide.view.notices.join(" | ").toStdString()
        << "\ncontroller: " << controller.view.notices.join(" | ").toStdString();
    // After the notices, both sides must have dropped the peer: the host's list is empty and the
    // controller has no peer.
    EXPECT_TRUE(hostSide.state->hostPeers().isEmpty());
    EXPECT_FALSE(controller.state->controllerPeer().has_value());
    // The controller's screen was opened once for the session and closed once when it ended.
    EXPECT_EQ(controller.view.screenCloses, 1);
    EXPECT_EQ(controller.view.screenOpens, 1);
}

// The name generator yields
// Sides/HomeSessionEndTest.EndingOnEitherSideShowsSessionEndedOnBoth/ControllerEnds and
// .../HostEnds.
INSTANTIATE_TEST_SUITE_P(Sides, HomeSessionEndTest,
                         ::testing::Values(EndCase{"ControllerEnds", false},
                                           EndCase{"HostEnds", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeSessionsTest, AFifthControllerIsRejectedWithTheLimitReason) {
    Installation& hostSide = host();
    // Four controllers are connected one after another, each required to be up before the next,
    // filling the host to the limit of four named in its log line.
    for (int i = 0; i < 4; ++i) {
        Installation& controller = addController();
        connect(controller, hostSide.id());
        ASSERT_TRUE(waitSessionUp(hostSide, controller)) << "controller " << i + 1;
    }
    ASSERT_EQ(hostSide.state->hostPeers().size(), 4);
    Installation& fifth = addController();
    connect(fifth, hostSide.id());
    const QString rejected =
        corvane::tr(QStringLiteral("conn_rejected_by"), {{QStringLiteral("id"), hostSide.id()}});
    // The fifth controller must receive the rejection notice naming the host.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fifth.hasNotice(rejected); }, kWaitMs));
    EXPECT_TRUE(hostSide.hasLog(QStringLiteral("Отклонил %1: достигнут предел одновременных сессий (4)")
                                    .arg(fifth.id())));
    EXPECT_FALSE(fifth.state->controllerPeer().has_value());
    // The rejected controller is left with no peer, not connecting, and with no screen opened,
    // while the host still holds exactly four sessions.
    EXPECT_FALSE(fifth.state->connecting());
    EXPECT_EQ(fifth.view.screenOpens, 0);
    EXPECT_EQ(hostSide.state->hostPeers().size(), 4);
}

}  // namespace
}  // namespace corvane::test
