// One installation of the clipboard tests as a process of its own: Qt on the
// X display named by DISPLAY (QT_QPA_PLATFORM=xcb), so its clipboard is that
// display's real CLIPBOARD, and a session that meets its partner through a
// real corvane-server. Two of these stand for the two machines.
//
//   clipboard_peer <wss URL> <CA file>
// stdin, one command a line:
//   "session host <partner ID>" / "session controller <partner ID>"
//   "sync on" / "sync off"      this side's clipboardSync
// stdout, one event a line:
//   "id <client ID>"            registered with the server
//   "open"                      the "data" channel is open
//   "clip <message JSON>"       a "clip" arrived (before its reaction ran)
//   "log <line>"                a line of the session's log
// End of stdin ends the program.
#include "app/core/app_settings.h"
#include "app/directory/server_config.h"
#include "app/directory/signaling_client.h"
#include "app/host/screen_capture.h"
#include "app/session/ice_config.h"
#include "app/session/rtc_session.h"
#include "app/session/session_links.h"
#include "webrtc/data_channel.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace corvane::test {
namespace {

void emitLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class Peer {
public:
    Peer(const QString& wsUrl, const QString& caFile) {
        localIce_.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
        ServerConfig config;
        config.extraCaFile = caFile;
        SignalingClient::Callbacks callbacks;
        callbacks.onRegistered = [](const QString& id) { emitLine(QStringLiteral("id ") + id); };
        callbacks.onSignal = [this](const QString&, const QJsonObject& data) {
            if (session_) {
                session_->handleSignal(data);
            }
        };
        callbacks.onBye = [this](const QString&) {
            if (session_) {
                session_->close();
            }
        };
        client_ = std::make_unique<SignalingClient>(QUrl(wsUrl), config.tls(), callbacks);
        links_ = std::make_unique<ClientSignaling>(*client_);
        static_cast<void>(client_->connect());
    }

    ~Peer() {
        session_.reset();
        QCoro::waitFor(client_->dispose());
    }

    void command(const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("session") && !session_) {
            _startSession(words[1] == QLatin1String("host"), words[2]);
        } else if (words.size() == 2 && words[0] == QLatin1String("sync")) {
            sync_ = words[1] == QLatin1String("on");
        }
    }

private:
    void _startSession(bool host, const QString& partner) {
        RtcSessionCallbacks callbacks;
        callbacks.log = [](const QString& text) { emitLine(QStringLiteral("log ") + text); };
        RtcSessionSettings settings;
        settings.clipboardSync = [this] { return sync_; };
        RtcSessionEnvironment environment;
        environment.ice = &localIce_;
        environment.gatherLoopback = true;
        environment.makeInput = [] { return std::make_unique<NoInput>(); };
        environment.capture = &capture_;
        session_ = std::make_unique<RtcSession>(host, partner, *links_, false, false, callbacks, settings,
                                                environment);
        static_cast<void>(session_->start());
        _watchDataChannel();
    }

    // Listens beside the session's own dispatcher once the channel is there.
    void _watchDataChannel() {
        rtc::DataChannel* channel = session_->dataProtocol().channel();
        if (channel == nullptr || !session_->dataProtocol().isOpen()) {
            QTimer::singleShot(20, [this] { _watchDataChannel(); });
            return;
        }
        QObject::connect(channel, &rtc::DataChannel::textMessage, channel, [](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.value(QStringLiteral("t")) == QLatin1String("clip")) {
                emitLine(QStringLiteral("clip ") + text);
            }
        });
        emitLine(QStringLiteral("open"));
    }

    IceConfig localIce_;
    ScreenCapture capture_{ScreenCapture::Platform::onDisplay(qEnvironmentVariable("DISPLAY")),
                           AppSettings::instance()};
    std::unique_ptr<SignalingClient> client_;
    std::unique_ptr<ClientSignaling> links_;
    std::unique_ptr<RtcSession> session_;
    bool sync_ = true;
};

}  // namespace
}  // namespace corvane::test

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: clipboard_peer <wss URL> <CA file>\n", stderr);
        return 2;
    }
    corvane::test::Peer peer(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    // Commands are read on the main thread as stdin becomes readable.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            peer.command(QString::fromStdString(pending.substr(0, end)));
        }
    });
    return app.exec();
}
