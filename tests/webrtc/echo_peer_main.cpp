// The partner process of the two-process test and benchmark: answers the
// offer read from stdin (JSON lines), writes its own lines to stdout, and
// serves the announced channels:
//   "echo": every message goes back unchanged;
//   "sink": counts binary bytes; the text "count?" is answered "count <n>".
// Exits when stdin closes or after its time limit.
#include "line_signaling.h"

#include "webrtc/data_channel.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

using namespace corvane::rtc;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Configuration config;
    config.gatherLoopback = true;
    PeerConnection pc(config);
    if (!pc.initError().isEmpty()) {
        return 2;
    }
    auto writeLine = [](const QByteArray& line) {
        const QByteArray out = line + '\n';
        ssize_t written = write(STDOUT_FILENO, out.constData(), size_t(out.size()));
        static_cast<void>(written);
    };
    test::LineSignaling signaling(&pc, writeLine);
    QObject::connect(&signaling, &test::LineSignaling::failed, [](const QString& why) {
        qWarning("signaling failed: %s", qPrintable(why));
        QCoreApplication::exit(3);
    });

    QObject::connect(&pc, &PeerConnection::dataChannel, [](DataChannel* channel) {
        if (channel->label() == QLatin1String("echo")) {
            QObject::connect(channel, &DataChannel::textMessage, channel, [channel](const QString& t) { channel->send(t); });
            QObject::connect(channel, &DataChannel::binaryMessage, channel,
                             [channel](const QByteArray& b) { channel->send(b); });
        } else if (channel->label() == QLatin1String("sink")) {
            auto* count = new qint64(0);
            QObject::connect(channel, &DataChannel::destroyed, [count] { delete count; });
            QObject::connect(channel, &DataChannel::binaryMessage, channel,
                             [count](const QByteArray& b) { *count += b.size(); });
            QObject::connect(channel, &DataChannel::textMessage, channel, [channel, count](const QString&) {
                channel->send(QStringLiteral("count %1").arg(*count));
            });
        }
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // Close while the event loop still runs, so the goodbye goes out.
            input.setEnabled(false);
            pc.close();
            QTimer::singleShot(1000, &app, &QCoreApplication::quit);
            return;
        }
        pending.append(buffer, got);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            signaling.handleLine(pending.left(newline));
            pending.remove(0, newline + 1);
        }
    });
    QTimer::singleShot(300000, &app, [] { QCoreApplication::exit(4); });
    return app.exec();
}
