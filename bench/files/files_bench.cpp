// Throughput of one file sent between two RtcSessions on loopback, next to a
// plain TCP copy of the same file over loopback in the same run, and the
// longest stall of the UI thread's event loop during the session transfer.
// Usage: files_bench [size in MiB, default 1024]. Prints figures; asserts nothing.
#include "tests/session/session_pair.h"
#include "tests/webrtc/wait_task.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace corvane;

void makeFile(const QString& path, qint64 mib) {
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    for (qint64 i = 0; i < mib; ++i) {
        block[0] = static_cast<char>(i);
        file.write(block);
    }
}

// Reads the file and sends it through a loopback TCP connection to a reader
// that writes it to `to`; seconds taken.
double tcpCopy(const QString& from, const QString& to) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        QFile out(to);
        if (peer < 0 || !out.open(QIODevice::WriteOnly)) {
            return;
        }
        std::vector<char> buffer(256 * 1024);
        for (ssize_t n; (n = ::read(peer, buffer.data(), buffer.size())) > 0;) {
            out.write(buffer.data(), n);
        }
        ::close(peer);
    });
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        QFile in(from);
        if (in.open(QIODevice::ReadOnly)) {
            for (QByteArray chunk; !(chunk = in.read(64 * 1024)).isEmpty();) {
                for (qsizetype done = 0; done < chunk.size();) {
                    const ssize_t n = ::write(sender, chunk.constData() + done, chunk.size() - done);
                    if (n <= 0) {
                        break;
                    }
                    done += n;
                }
            }
        }
    }
    ::close(sender);
    reader.join();
    ::close(listener);
    return clock.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    // A GUI application as in the product (the session watches the
    // clipboard); offscreen unless the caller chose a platform.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1024;
    QTemporaryDir root;
    qputenv("CORVANE_DATA_DIR", root.filePath("data").toUtf8());
    qputenv("CORVANE_DOCUMENTS_DIR", root.filePath("documents").toUtf8());
    const QString source = root.filePath("payload.bin");
    makeFile(source, mib);
    const double megabytes = static_cast<double>(mib) * 1048576.0 / 1e6;

    const double tcpSeconds = tcpCopy(source, root.filePath("tcp.bin"));
    QFile::remove(root.filePath("tcp.bin"));

    test::SessionPair pair;
    if (!pair.start() || !pair.waitConnected()) {
        std::fprintf(stderr, "the sessions did not connect\n");
        return 1;
    }
    // The UI thread's longest gap between two ticks of a 5 ms timer.
    qint64 longestStall = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, tick.restart() - 5);
    });
    QElapsedTimer clock;
    clock.start();
    probe.start();
    const auto sent = rtc::test::waitTask(pair.controller->sendFile(source), 3600 * 1000);
    const bool saved = rtc::test::waitFor([&] { return pair.hostRecord.hasLineStarting("Файл сохранён: "); }, 60000);
    const double sessionSeconds = clock.elapsed() / 1000.0;
    probe.stop();
    if (!sent || !sent->ok() || !saved) {
        std::fprintf(stderr, "the session transfer failed\n");
        return 1;
    }
    const double tcpRate = megabytes / tcpSeconds;
    const double sessionRate = megabytes / sessionSeconds;
    std::printf("file: %lld MiB\n", static_cast<long long>(mib));
    std::printf("loopback TCP copy:      %8.1f MB/s (%.2f s)\n", tcpRate, tcpSeconds);
    std::printf("session data channel:   %8.1f MB/s (%.2f s), %.0f %% of TCP\n", sessionRate, sessionSeconds,
                100.0 * sessionRate / tcpRate);
    std::printf("longest UI-thread stall: %lld ms\n", static_cast<long long>(longestStall));
    return 0;
}
