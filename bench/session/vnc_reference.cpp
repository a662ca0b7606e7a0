/*
 * Measures a VNC baseline on a private Xvfb: the program's own "draw" mode paints the display,
 * x11vnc serves it on loopback, and a gst-launch-1.0 pipeline with rfbsrc receives it. Each
 * "rendered: N" line from the client refreshes one snapshot of frame count, elapsed time, bytes
 * written by the server and CPU of both processes. A copy of that snapshot is kept when warm-up
 * ends, and the event loop ends measureMs later. The printed rates are the differences between the
 * two snapshots divided by the time between them.
 */
#include "vnc_reference.h"

#include "xvfb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace corvane::bench {
namespace {

// Bytes the process has written so far (its sockets included).
double writtenBytes(qint64 pid) {
    // Reads wchar, the bytes the process has passed to write calls; a line "wchar: 123456" gives
    // 123456. An unreadable file or a missing line yields 0, so a failed read looks like no
    // traffic.
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& row : io.readAll().split('\n')) {
        if (row.startsWith("wchar:")) {
            return row.mid(6).trimmed().toDouble();
        }
    }
    return 0;
}

}  // namespace

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Returns 0 when the process is gone or its stat file cannot be opened.
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces: state is field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Index 0 is the state field, so indices 11 and 12 are utime and stime, counted in clock
    // ticks. With 100 ticks per second, utime 250 and stime 50 give 3.0 s. Missing fields read as
    // 0 through value().
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

int runVncReference(const QString& self, int width, int height, int warmUpMs, int measureMs) {
    test::Xvfb xvfb(width, height);
    if (!xvfb.running()) {
        std::printf("VNC reference: Xvfb could not be started\n");
        return 1;
    }
    const QString display = QString::fromStdString(xvfb.display());
    QProcess drawer;
    drawer.start(self, {QStringLiteral("draw"), display});
    // Without -rfbport it takes the first free port from 5900 on and says which.
    QProcess server;
    server.start(QStringLiteral("x11vnc"), {QStringLiteral("-display"), display, QStringLiteral("-localhost"),
                                             QStringLiteral("-nopw"), QStringLiteral("-forever"),
                                             QStringLiteral("-shared"), QStringLiteral("-quiet")});
    // What the client had shown and what both had spent, at its latest
    // report: rfbsrc gives up on some updates after a while, and the figures
    // then cover the time up to its last report.
    struct Sample {
        qint64 frames = 0;
        double seconds = 0, bytes = 0, serverCpu = 0, clientCpu = 0;
    } latest, before;
    QElapsedTimer clock;
    clock.start();
    QProcess client;
    // Merging the channels means lines on either stream are scanned. Only lines that match
    // "rendered: N" refresh latest, stamped with the time since clock started and with the server
    // and client figures read at that moment.
    client.setProcessChannelMode(QProcess::MergedChannels);
    const QRegularExpression renderedCount(QStringLiteral("rendered: (\\d+)"));
    QObject::connect(&client, &QProcess::readyReadStandardOutput, [&] {
        while (client.canReadLine()) {
            const QRegularExpressionMatch match = renderedCount.match(QString::fromUtf8(client.readLine()));
            if (match.hasMatch()) {
                latest = {match.captured(1).toLongLong(), clock.elapsed() / 1000.0, writtenBytes(server.processId()),
                          cpuSeconds(server.processId()), cpuSeconds(client.processId())};
            }
        }
    });
    if (!drawer.waitForStarted() || !server.waitForStarted()) {
        std::printf("VNC reference: x11vnc could not be started (scripts/packages.txt)\n");
        return 1;
    }
    QByteArray port;
    // Reads x11vnc's output until it prints a PORT= line. The loop gives up once 10 s pass with
    // nothing to read, and port then stays empty.
    while (port.isEmpty() && server.waitForReadyRead(10000)) {
        while (server.canReadLine()) {
            const QByteArray row = server.readLine().trimmed();
            if (row.startsWith("PORT=")) {
                port = row.mid(5);
            }
        }
    }
    if (port.isEmpty()) {
        std::printf("VNC reference: x11vnc did not say its port\n");
        return 1;
    }
    client.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-v"), QStringLiteral("rfbsrc"), QStringLiteral("host=127.0.0.1"),
                  QStringLiteral("port=") + QString::fromLatin1(port), QStringLiteral("!"),
                  QStringLiteral("videoconvert"), QStringLiteral("!"), QStringLiteral("fpsdisplaysink"),
                  QStringLiteral("text-overlay=false"), QStringLiteral("video-sink=fakesink"),
                  QStringLiteral("sync=false")});

    // before is copied when warmUpMs has passed, and the loop exits measureMs after that.
    QTimer::singleShot(warmUpMs, [&] {
        before = latest;
        QTimer::singleShot(measureMs, [] { QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    // Each child is killed and then reaped, so none of them outlives this call.
    client.kill();
    server.kill();
    drawer.kill();
    for (QProcess* p : {&client, &server, &drawer}) {
        p->waitForFinished();
    }
    const double seconds = latest.seconds - before.seconds;
    // seconds is not positive when no report arrived after warm-up, because latest then still
    // equals before.
    if (latest.frames == 0 || seconds <= 0) {
        std::printf("VNC reference: no frame reached rfbsrc (gstreamer1.0-plugins-bad)\n");
        return 1;
    }
    std::printf("VNC reference (x11vnc, GStreamer rfbsrc as client), %dx%d on loopback, %.0f s measured after %.0f s "
                "warm-up\n",
                width, height, seconds, warmUpMs / 1000.0);
    std::printf("  frames shown by the client: %.1f per second\n", (latest.frames - before.frames) / seconds);
    // Example: 50,000,000 bytes over 10 s print 40.0 Mbit/s. CPU works the same way: 2.5 s of CPU
    // over 10 s prints 25%.
    std::printf("  written by the server: %.1f Mbit/s\n", (latest.bytes - before.bytes) * 8 / seconds / 1e6);
    std::printf("  CPU (100%% = one core): server %.0f%%, client %.0f%%\n",
                (latest.serverCpu - before.serverCpu) / seconds * 100,
                (latest.clientCpu - before.clientCpu) / seconds * 100);
    std::fflush(stdout);
    return 0;
}

}  // namespace corvane::bench
