// Clipboard sync between two installations, each a clipboard_peer process
// with its own Xvfb, meeting through a real corvane-server on loopback. The
// test copies and pastes with xclip, as another program on that desktop
// would, and counts the "clip" messages that arrive on each side.
#include "test_server.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace corvane::test {
namespace {

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 20000) {
    return QTest::qWaitFor(pred, timeoutMs);
}

// Three polls of 900 ms and some slack: long enough for a text to have gone.
constexpr int threePolls = 3000;

QProcessEnvironment displayEnvironment(const Xvfb& x) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display()));
    return env;
}

// Runs xclip on that display; its stdout, or none when it failed.
std::optional<QByteArray> xclip(const Xvfb& x, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(displayEnvironment(x));
    // The copying xclip stays behind as the selection's owner, holding these
    // pipes open: its output is not wanted then.
    if (args.contains(QStringLiteral("-i"))) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + args);
    if (!process.waitForStarted()) {
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return args.contains(QStringLiteral("-i")) ? QByteArray() : process.readAllStandardOutput();
}

void copyText(const Xvfb& x, const QString& text) {
    ASSERT_TRUE(xclip(x, {QStringLiteral("-i")}, text.toUtf8()));
}

QString pasted(const Xvfb& x) {
    const auto out = xclip(x, {QStringLiteral("-o")});
    return out ? QString::fromUtf8(*out) : QString();
}

// Holds CLIPBOARD on a display and never answers a request for it, like a
// hung program.
class SilentOwner {
public:
    explicit SilentOwner(const Xvfb& x) : c_(xcb_connect(x.display().c_str(), nullptr)) {
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        if (atom == nullptr) {
            return;
        }
        const xcb_window_t window = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root, 0, 0,
                          1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c_, window, atom->atom, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom->atom), nullptr);
        owns = owner != nullptr && owner->owner == window;
        free(owner);
        free(atom);
    }
    ~SilentOwner() { xcb_disconnect(c_); }
    SilentOwner(const SilentOwner&) = delete;
    SilentOwner& operator=(const SilentOwner&) = delete;

    bool owns = false;

private:
    xcb_connection_t* c_;
};

// One installation: the peer process and what it reported.
class Peer {
public:
    Peer(const TestServer& server, const Xvfb& x, const QString& dataDir) {
        QProcessEnvironment env = displayEnvironment(x);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_DATA_DIR"), dataDir);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { _read(); });
        process_.start(QStringLiteral(CLIPBOARD_PEER_EXECUTABLE),
                       {QString::fromStdString(server.wsUrl()), QString::fromStdString(server.caFile())});
    }

    ~Peer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    void command(const QString& line) { process_.write((line + QLatin1Char('\n')).toUtf8()); }

    QString id;
    bool open = false;
    QStringList clips;  // the "text" of every "clip" that arrived
    QStringList log;

    int logCount(const QString& prefix) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }

private:
    void _read() {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).chopped(1);
            const QString rest = line.section(QLatin1Char(' '), 1);
            if (line.startsWith(QLatin1String("id "))) {
                id = rest;
            } else if (line == QLatin1String("open")) {
                open = true;
            } else if (line.startsWith(QLatin1String("clip "))) {
                clips << QJsonDocument::fromJson(rest.toUtf8()).object().value(QStringLiteral("text")).toString();
            } else if (line.startsWith(QLatin1String("log "))) {
                log << rest;
            }
        }
    }

    QProcess process_;
};

class ClipboardSyncTest : public ::testing::Test {
protected:
    // Starts both installations; `beforeSession` runs once both are
    // registered and before the session exists.
    void connect(const std::function<void()>& beforeSession = [] {}) {
        ASSERT_TRUE(hostX.running() && controllerX.running());
        ASSERT_TRUE(waitFor([&] { return !host.id.isEmpty() && !controller.id.isEmpty(); }));
        beforeSession();
        // The controller first, as admission creates it before the host's offer can arrive.
        controller.command(QStringLiteral("session controller ") + host.id);
        host.command(QStringLiteral("session host ") + controller.id);
        ASSERT_TRUE(waitFor([&] { return host.open && controller.open; }, 30000))
            << host.log.join('\n').toStdString() << "\n--\n" << controller.log.join('\n').toStdString();
    }

    TestServer server;
    Xvfb hostX{320, 240};
    Xvfb controllerX{320, 240};
    QTemporaryDir data;
    Peer host{server, hostX, data.filePath(QStringLiteral("host"))};
    Peer controller{server, controllerX, data.filePath(QStringLiteral("controller"))};
};

TEST_F(ClipboardSyncTest, CopiedTextReachesThePartnerOnceAndIsNotSentBack) {
    // Copied before the session: each side sends what it holds at the start;
    // the controller's clipboard is empty and sends nothing.
    connect([&] { copyText(hostX, QStringLiteral("vor der Sitzung")); });
    ASSERT_TRUE(waitFor([&] { return pasted(controllerX) == QStringLiteral("vor der Sitzung"); }, 10000));
    QTest::qWait(threePolls);
    EXPECT_EQ(controller.clips, QStringList{QStringLiteral("vor der Sitzung")});
    EXPECT_TRUE(host.clips.isEmpty()) << "the received text went back";

    const QString fromHost = QStringLiteral("Привет, 世界 — line one\nline two\ttab");
    copyText(hostX, fromHost);
    ASSERT_TRUE(waitFor([&] { return pasted(controllerX) == fromHost; }, 10000));
    // The same text copied again is not sent again.
    copyText(hostX, fromHost);
    QTest::qWait(threePolls);
    EXPECT_EQ(controller.clips.size(), 2);

    const QString fromController = QStringLiteral("from the controller");
    copyText(controllerX, fromController);
    ASSERT_TRUE(waitFor([&] { return pasted(hostX) == fromController; }, 10000));
    QTest::qWait(threePolls);
    EXPECT_EQ(host.clips, QStringList{fromController});
    EXPECT_EQ(controller.clips.size(), 2) << "ping-pong: " << controller.clips.join(" | ").toStdString();
}

TEST_F(ClipboardSyncTest, PicturesEmptyAndOversizedTextAreNotSent) {
    connect();
    QTemporaryDir dir;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(png));
    ASSERT_TRUE(xclip(hostX, {QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), png}));
    copyText(controllerX, QString());
    // One byte too many once wrapped in its message ({"t":"clip","text":"..."} adds 22).
    copyText(hostX, QString(64 * 1024 - 22 + 1, QLatin1Char('x')));
    QTest::qWait(threePolls);
    EXPECT_TRUE(controller.clips.isEmpty());
    EXPECT_TRUE(host.clips.isEmpty());
    EXPECT_EQ(host.logCount(QStringLiteral("Буфер обмена: текст не отправлен")), 1) << host.log.join('\n').toStdString();

    // The longest text that fits goes.
    const QString longest(64 * 1024 - 22, QLatin1Char('y'));
    copyText(hostX, longest);
    ASSERT_TRUE(waitFor([&] { return controller.clips.size() == 1; }, 10000));
    EXPECT_EQ(controller.clips.first(), longest);
    ASSERT_TRUE(waitFor([&] { return pasted(controllerX) == longest; }, 10000));
}

TEST_F(ClipboardSyncTest, SyncOffOnOneSideStopsApplyingThereAndSendingFromThere) {
    connect();
    controller.command(QStringLiteral("sync off"));
    copyText(controllerX, QStringLiteral("kept at the controller"));
    copyText(hostX, QStringLiteral("sent by the host"));
    // The host still sends; the controller receives the message and ignores it.
    ASSERT_TRUE(waitFor([&] { return controller.clips.size() == 1; }, 10000));
    QTest::qWait(threePolls);
    EXPECT_EQ(pasted(controllerX), QStringLiteral("kept at the controller"));
    EXPECT_TRUE(host.clips.isEmpty());

    // Switched on again: the next poll sends the controller's text.
    controller.command(QStringLiteral("sync on"));
    ASSERT_TRUE(waitFor([&] { return pasted(hostX) == QStringLiteral("kept at the controller"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return !host.clips.isEmpty(); }));
    EXPECT_EQ(host.clips, QStringList{QStringLiteral("kept at the controller")});
}

TEST_F(ClipboardSyncTest, HungClipboardOwnerDelaysOnlyItsOwnReads) {
    connect();
    const SilentOwner hung(hostX);
    ASSERT_TRUE(hung.owns);
    // The reads of the host wait for the hung owner, but only up to their
    // bound, and the host keeps serving its session meanwhile.
    ASSERT_TRUE(waitFor([&] { return host.logCount(QStringLiteral("Буфер обмена: чтение заняло ")) >= 2; }, 10000));
    for (const QString& line : host.log) {
        if (line.startsWith(QStringLiteral("Буфер обмена: чтение заняло "))) {
            // Qt's own wait for an owner is 5 s.
            EXPECT_LT(line.section(QLatin1Char(' '), 4, 4).toInt(), 5000) << line.toStdString();
        }
    }
    copyText(controllerX, QStringLiteral("while the host's owner hangs"));
    ASSERT_TRUE(waitFor([&] { return pasted(hostX) == QStringLiteral("while the host's owner hangs"); }, 10000));
    EXPECT_TRUE(controller.clips.isEmpty());
}

}  // namespace
}  // namespace corvane::test
