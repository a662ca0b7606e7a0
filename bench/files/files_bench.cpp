// Throughput of one file sent between two RtcSessions, next to a plain TCP
// copy of the same file over the same link in the same run, and the longest
// stall of the UI thread's event loop during the session transfer. Two links:
//   loopback: both sessions in this process;
//   a 20 ms link: two network namespaces (scripts/e2e/netns.sh) whose link
//     delays every frame from the sender's side by 20 ms (the end-to-end
//     scripts' user-space relay, lossy_link.py, without loss, which tells at
//     the end whether it or the kernel dropped anything on the way); the
//     receiving host session runs in a process of its own in the other
//     namespace and its signaling travels as lines over that process's
//     stdin/stdout. Needs root (skipped otherwise).
// Usage: files_bench [size in MiB, default 1024]. Prints figures; asserts nothing.
// Internal modes: "near <MiB> <dir> <far address> <far namespace>" (the
// sending side in the first namespace) and "far <dir>" (the receiving side).
#include "tests/session/session_pair.h"
#include "tests/webrtc/wait_task.h"

#include "app/session/session_signaling.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace corvane;

constexpr int kLinkDelayMs = 20;
constexpr auto kSavedLine = "Файл сохранён: ";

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

void emitLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A TCP listener on `address` (network order) and an ephemeral port.
int listenTcp(in_addr_t address, quint16& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    socklen_t length = sizeof(local);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    port = ntohs(local.sin_port);
    return listener;
}

// Accepts one connection and writes what it brings to `to`.
void receiveTcp(int listener, const QString& to) {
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
}

// Reads the file and sends it to the address in 64 KiB writes.
void sendTcp(const QString& from, const char* address, quint16 port) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &remote.sin_addr);
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    QFile in(from);
    if (::connect(sender, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0 && in.open(QIODevice::ReadOnly)) {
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
    ::close(sender);
}

// Seconds of a loopback TCP copy of the file to `to`.
double loopbackTcpCopy(const QString& from, const QString& to) {
    quint16 port = 0;
    const int listener = listenTcp(htonl(INADDR_LOOPBACK), port);
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] { receiveTcp(listener, to); });
    sendTcp(from, "127.0.0.1", port);
    reader.join();
    ::close(listener);
    return clock.elapsed() / 1000.0;
}

// The calling thread's time on a CPU and its time runnable without one (the
// scheduler's run-queue delay), in nanoseconds; zeros where the kernel does
// not tell. What is neither was spent blocked (a lock, a sleep, I/O).
class ThreadTimes {
public:
    struct Times {
        qint64 runningNs = 0;
        qint64 waitingNs = 0;
    };
    ThreadTimes() : file_(QStringLiteral("/proc/thread-self/schedstat")) {
        static_cast<void>(file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    }
    Times read() {
        if (!file_.isOpen() || !file_.seek(0)) {
            return {};
        }
        // "<on a CPU> <waiting for a CPU> <time slices>"
        const QList<QByteArray> fields = file_.read(128).split(' ');
        return {fields.value(0).toLongLong(), fields.value(1).toLongLong()};
    }

private:
    QFile file_;
};

// The UI thread's longest gap between two ticks of a 5 ms timer while
// alive, when it ended (since the probe began) and how the thread spent it.
class StallProbe {
public:
    StallProbe() {
        since_.start();
        tick_.start();
        last_ = times_.read();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = tick_.restart() - 5;
            const ThreadTimes::Times now = times_.read();
            if (gap > longest_) {
                longest_ = gap;
                endedAtMs_ = since_.elapsed();
                runningMs_ = (now.runningNs - last_.runningNs) / 1000000;
                waitingMs_ = (now.waitingNs - last_.waitingNs) / 1000000;
            }
            last_ = now;
        });
        timer_.start();
    }
    qint64 longestMs() const { return longest_; }
    qint64 endedAtMs() const { return endedAtMs_; }
    // Of the longest gap and the tick before it.
    qint64 runningMs() const { return runningMs_; }
    qint64 waitingMs() const { return waitingMs_; }

private:
    QElapsedTimer since_;
    QElapsedTimer tick_;
    QTimer timer_;
    ThreadTimes times_;
    ThreadTimes::Times last_;
    qint64 longest_ = 0;
    qint64 endedAtMs_ = 0;
    qint64 runningMs_ = 0;
    qint64 waitingMs_ = 0;
};

// CPU time of this process (all threads, user and system), in milliseconds.
qint64 processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct SessionFigures {
    bool ok = false;
    double seconds = 0;
    qint64 cpuMs = 0;
    qint64 longestStallMs = 0;
    qint64 stallEndedAtMs = 0;
    qint64 stallRunningMs = 0;
    qint64 stallWaitingMs = 0;
};

// Sends the file through `controller` until `saved` says the partner has it.
SessionFigures sendThroughSession(RtcSession& controller, const QString& source, const std::function<bool()>& saved) {
    SessionFigures figures;
    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = processCpuMs();
    const auto sent = rtc::test::spinTask(controller.sendFile(source), 3600 * 1000);
    figures.ok = sent && sent->ok() && rtc::test::spinUntil(saved, 60000);
    figures.seconds = clock.elapsed() / 1000.0;
    figures.cpuMs = processCpuMs() - cpuBefore;
    figures.longestStallMs = probe.longestMs();
    figures.stallEndedAtMs = probe.endedAtMs();
    figures.stallRunningMs = probe.runningMs();
    figures.stallWaitingMs = probe.waitingMs();
    return figures;
}

// `sides`: whose CPU this process's is (both sessions, or the sending one).
void printRows(const char* link, const char* sides, double megabytes, double tcpSeconds,
               const SessionFigures& session) {
    const double tcpRate = megabytes / tcpSeconds;
    const double sessionRate = megabytes / session.seconds;
    std::printf("%-9s TCP copy:              %8.1f MB/s (%.2f s)\n", link, tcpRate, tcpSeconds);
    std::printf("%-9s session data channel:  %8.1f MB/s (%.2f s), %.0f %% of TCP\n", link, sessionRate,
                session.seconds, 100.0 * sessionRate / tcpRate);
    std::printf("%-9s CPU of %s: %.1f ms per MB (%.0f %% of a core)\n", link, sides,
                static_cast<double>(session.cpuMs) / megabytes, session.cpuMs / (10.0 * session.seconds));
    std::printf("%-9s longest UI-thread stall: %lld ms (ended %.1f s into the transfer; running %lld ms, waiting for a "
                "CPU %lld ms, the rest blocked)\n",
                link, static_cast<long long>(session.longestStallMs), session.stallEndedAtMs / 1000.0,
                static_cast<long long>(session.stallRunningMs), static_cast<long long>(session.stallWaitingMs));
    std::fflush(stdout);
}

// ---- the 20 ms link: one session per namespace -------------------------------

// Signaling as lines "signal <JSON>" and "bye" on a device.
class LineSignaling : public SessionSignaling {
public:
    explicit LineSignaling(std::function<void(const QString&)> write) : write_(std::move(write)) {}
    void sendSignal(const QString&, const QJsonObject& data) override {
        write_(QStringLiteral("signal ") + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    }
    void sendBye(const QString&) override { write_(QStringLiteral("bye")); }

    // A line from the partner; true when it was signaling.
    static bool deliver(RtcSession& session, const QString& line) {
        if (line.startsWith(QLatin1String("signal "))) {
            static_cast<void>(session.handleSignal(QJsonDocument::fromJson(line.mid(7).toUtf8()).object()));
            return true;
        }
        if (line == QLatin1String("bye")) {
            session.close();
            return true;
        }
        return false;
    }

private:
    std::function<void(const QString&)> write_;
};

std::unique_ptr<RtcSession> makeSession(bool isHost, SessionSignaling& signaling, IceConfig& ice,
                                        ScreenCapture* capture, std::function<void(const QString&)> log) {
    // Nobody listens there: no packet leaves the namespaces.
    ice.setFallbackStun(QStringLiteral("stun:127.0.0.1:9"));
    const auto noInput = [] { return std::make_unique<NoInput>(); };
    RtcSessionEnvironment environment{nullptr, &ice, false, noInput, capture, {}};
    RtcSessionCallbacks callbacks;
    callbacks.log = std::move(log);
    return std::make_unique<RtcSession>(isHost, isHost ? QStringLiteral("controller-id") : QStringLiteral("host-id"),
                                        signaling, false, false, callbacks, RtcSessionSettings{}, environment);
}

// The receiving side: a TCP sink ("tcp <port>", then "tcpdone") and the host
// session, whose log lines go out as "log <line>".
int runFar(const QString& dir) {
    quint16 port = 0;
    const int listener = listenTcp(htonl(INADDR_ANY), port);
    std::thread sink([&] {
        receiveTcp(listener, dir + QStringLiteral("/tcp.bin"));
        QFile::remove(dir + QStringLiteral("/tcp.bin"));
        emitLine(QStringLiteral("tcpdone"));
    });
    emitLine(QStringLiteral("tcp ") + QString::number(port));

    LineSignaling signaling(emitLine);
    IceConfig ice;
    const std::unique_ptr<ScreenCapture> capture = test::makeTestCapture();
    const std::unique_ptr<RtcSession> host = makeSession(true, signaling, ice, capture.get(),
                                                         [](const QString& text) { emitLine(QStringLiteral("log ") + text); });
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const QByteArray line = input.readLine();
        if (line.isEmpty()) {
            QCoreApplication::quit();
            return;
        }
        LineSignaling::deliver(*host, QString::fromUtf8(line).trimmed());
    });
    const auto started = rtc::test::waitTask(host->start());
    if (!started || !started->ok()) {
        return 1;
    }
    const int code = QCoreApplication::exec();
    ::shutdown(listener, SHUT_RDWR);
    sink.join();
    ::close(listener);
    return code;
}

// The sending side, in the first namespace: TCP copy, then the session.
int runNear(qint64 mib, const QString& dir, const QString& farAddress, const QString& farNamespace) {
    QProcess far;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The far side's downloads must not already hold the loopback row's file.
    environment.insert(QStringLiteral("CORVANE_DOCUMENTS_DIR"), dir + QStringLiteral("/far-documents"));
    far.setProcessEnvironment(environment);
    far.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList farLines;
    // The host's signaling from before the controller exists waits for it.
    QStringList early;
    std::unique_ptr<RtcSession> controller;
    QObject::connect(&far, &QProcess::readyReadStandardOutput, [&] {
        while (far.canReadLine()) {
            const QString line = QString::fromUtf8(far.readLine()).trimmed();
            if (!controller) {
                (line.startsWith(QLatin1String("signal ")) ? early : farLines) << line;
            } else if (!LineSignaling::deliver(*controller, line)) {
                farLines << line;
            }
        }
    });
    far.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), farNamespace,
                                     QCoreApplication::applicationFilePath(), QStringLiteral("far"), dir});
    const auto lineStarting = [&](const QString& prefix) {
        for (const QString& line : farLines) {
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        return QString();
    };
    if (!rtc::test::waitFor([&] { return !lineStarting(QStringLiteral("tcp ")).isEmpty(); }, 30000)) {
        std::fprintf(stderr, "the far side did not start\n");
        return 1;
    }
    const quint16 port = lineStarting(QStringLiteral("tcp ")).mid(4).toUShort();
    const QString source = dir + QStringLiteral("/payload.bin");
    QElapsedTimer clock;
    clock.start();
    std::thread tcp([&] { sendTcp(source, farAddress.toLatin1().constData(), port); });
    const bool tcpDone = rtc::test::spinUntil([&] { return !lineStarting(QStringLiteral("tcpdone")).isEmpty(); }, 3600 * 1000);
    const double tcpSeconds = clock.elapsed() / 1000.0;
    tcp.join();

    LineSignaling signaling([&far](const QString& line) { far.write((line + QLatin1Char('\n')).toUtf8()); });
    IceConfig ice;
    controller = makeSession(false, signaling, ice, nullptr, [](const QString&) {});
    for (const QString& line : std::exchange(early, {})) {
        LineSignaling::deliver(*controller, line);
    }
    const auto started = rtc::test::waitTask(controller->start());
    const bool connected = started && started->ok() && rtc::test::waitFor([&] { return controller->dataProtocol().isOpen(); }, 30000);
    SessionFigures session;
    if (tcpDone && connected) {
        session = sendThroughSession(*controller, source, [&] {
            return !lineStarting(QStringLiteral("log ") + QString::fromUtf8(kSavedLine)).isEmpty();
        });
    }
    controller.reset();
    far.closeWriteChannel();
    far.waitForFinished(10000);
    if (!tcpDone || !connected) {
        std::fprintf(stderr, "the link rows failed (TCP %s, session %s)\n", tcpDone ? "done" : "failed",
                     connected ? "connected" : "not connected");
        return 1;
    }
    if (!session.ok) {
        std::fprintf(stderr, "the session transfer over the link failed\n");
        return 1;
    }
    printRows(qPrintable(QStringLiteral("%1 ms").arg(kLinkDelayMs)),
              "the sending session (it also plays the host's picture)", static_cast<double>(mib) * 1048576.0 / 1e6,
              tcpSeconds, session);
    return 0;
}

bool run(const QString& program, const QStringList& args) { return QProcess::execute(program, args) == 0; }

// The end-to-end scripts' two namespaces, with host a's link to the hub
// through their user-space relay (this kernel has no netem), joined as the
// scenarios' relay_host_link does: "va" leaves the bridge, a new pair la/lb
// joins the relay to it, and the frames of every sender the relay reads pass
// whole (no checksum or segmentation offload). Frames from a are delayed.
class DelayedLink {
public:
    DelayedLink(const QString& tag, const QString& octet) : tag_(tag) {
        const QString hub = tag + QStringLiteral("-hub");
        const QString python = QStringLiteral("python3");
        made_ = run(QStringLiteral(CORVANE_E2E_DIR "/netns.sh"), {QStringLiteral("up"), tag, octet}) &&
                run(QStringLiteral("ip"), {QStringLiteral("-n"), hub, QStringLiteral("link"), QStringLiteral("set"),
                                           QStringLiteral("va"), QStringLiteral("nomaster")}) &&
                run(QStringLiteral("ip"), {QStringLiteral("-n"), hub, QStringLiteral("link"), QStringLiteral("add"),
                                           QStringLiteral("la"), QStringLiteral("type"), QStringLiteral("veth"),
                                           QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("lb")}) &&
                run(QStringLiteral("ip"), {QStringLiteral("-n"), hub, QStringLiteral("link"), QStringLiteral("set"),
                                           QStringLiteral("lb"), QStringLiteral("master"), QStringLiteral("br0")});
        for (const char* link : {"va", "la", "lb"}) {
            made_ = made_ && run(QStringLiteral("ip"), {QStringLiteral("-n"), hub, QStringLiteral("link"),
                                                        QStringLiteral("set"), QString::fromLatin1(link), QStringLiteral("up")});
        }
        for (const auto& [ns, dev] : {std::pair{tag + QStringLiteral("-a"), QStringLiteral("eth0")},
                                      std::pair{tag + QStringLiteral("-b"), QStringLiteral("eth0")},
                                      std::pair{hub, QStringLiteral("br0")}}) {
            made_ = made_ && run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns, python,
                                                        QStringLiteral(CORVANE_E2E_DIR "/lossy_link.py"),
                                                        QStringLiteral("checksums-off"), dev});
        }
        if (!made_) {
            return;
        }
        // "ip netns exec" becomes the interpreter, so the signal reaches it.
        relay_.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), hub, python,
                                            QStringLiteral(CORVANE_E2E_DIR "/lossy_link.py"), QStringLiteral("relay"),
                                            QStringLiteral("va"), QStringLiteral("la"), QStringLiteral("0"),
                                            QString::number(kLinkDelayMs)});
        made_ = relay_.waitForReadyRead(10000) && relay_.readLine().startsWith("relaying") &&
                ::kill(static_cast<pid_t>(relay_.processId()), SIGUSR1) == 0;
    }
    ~DelayedLink() {
        relay_.terminate();
        relay_.waitForFinished(5000);
        run(QStringLiteral(CORVANE_E2E_DIR "/netns.sh"), {QStringLiteral("down"), tag_});
    }
    bool made() const { return made_; }

    // Ends the delay and tells what the relay dropped meanwhile: "dropped N of
    // M frames, the kernel K more" (none of either for a faithful link).
    QString endDelay() {
        if (::kill(static_cast<pid_t>(relay_.processId()), SIGUSR1) != 0) {
            return QStringLiteral("no answer");
        }
        const QByteArray prefix("clear again: ");
        while (relay_.canReadLine() || relay_.waitForReadyRead(5000)) {
            const QByteArray line = relay_.readLine().trimmed();
            if (line.startsWith(prefix)) {
                return QString::fromUtf8(line.mid(prefix.size()));
            }
        }
        return QStringLiteral("no answer");
    }

private:
    QString tag_;
    QProcess relay_;
    bool made_ = false;
};

void runLinkRows(qint64 mib, const QString& dir) {
    if (::geteuid() != 0) {
        std::printf("%d ms link: skipped (network namespaces need root)\n", kLinkDelayMs);
        return;
    }
    const QString octet = QStringLiteral("77");
    DelayedLink link(QStringLiteral("cfb%1").arg(::getpid()), octet);
    if (!link.made()) {
        std::printf("%d ms link: the namespaces could not be made\n", kLinkDelayMs);
        return;
    }
    QProcess near;
    near.setProcessChannelMode(QProcess::ForwardedChannels);
    near.start(QStringLiteral("ip"),
               {QStringLiteral("netns"), QStringLiteral("exec"), QStringLiteral("cfb%1-a").arg(::getpid()),
                QCoreApplication::applicationFilePath(), QStringLiteral("near"), QString::number(mib), dir,
                QStringLiteral("10.231.%1.3").arg(octet), QStringLiteral("cfb%1-b").arg(::getpid())});
    near.waitForFinished(-1);
    std::printf("%d ms     relay: %s\n", kLinkDelayMs, qPrintable(link.endDelay()));
}

int runLoopbackThenLink(qint64 mib) {
    QTemporaryDir root;
    qputenv("CORVANE_DATA_DIR", root.filePath("data").toUtf8());
    qputenv("CORVANE_DOCUMENTS_DIR", root.filePath("documents").toUtf8());
    const QString source = root.filePath("payload.bin");
    makeFile(source, mib);
    std::printf("file: %lld MiB\n", static_cast<long long>(mib));

    const double tcpSeconds = loopbackTcpCopy(source, root.filePath("tcp.bin"));
    QFile::remove(root.filePath("tcp.bin"));
    {
        test::SessionPair pair;
        if (!pair.start() || !pair.waitConnected()) {
            std::fprintf(stderr, "the sessions did not connect\n");
            return 1;
        }
        const SessionFigures session = sendThroughSession(*pair.controller, source, [&] {
            return pair.hostRecord.hasLineStarting(QString::fromUtf8(kSavedLine));
        });
        if (!session.ok) {
            std::fprintf(stderr, "the session transfer failed\n");
            return 1;
        }
        printRows("loopback", "both sessions", static_cast<double>(mib) * 1048576.0 / 1e6, tcpSeconds, session);
    }
    QDir(root.filePath("documents")).removeRecursively();
    runLinkRows(mib, root.path());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A GUI application as in the product (the session watches the
    // clipboard); offscreen unless the caller chose a platform.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("far")) {
        return runFar(args.value(2));
    }
    if (args.value(1) == QLatin1String("near")) {
        return runNear(args.value(2).toLongLong(), args.value(3), args.value(4), args.value(5));
    }
    return runLoopbackThenLink(args.size() > 1 ? args.value(1).toLongLong() : 1024);
}
