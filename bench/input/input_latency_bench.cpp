// Input latency on loopback: from the controller sending a pointer move on
// the "move" data channel to the host's X server reporting the motion to a
// client window. Path: WebRTC data channel (two real webrtcbin peers) ->
// InputInjector.handle -> XTEST sink -> Xvfb -> X client. Prints median,
// p99 and max in milliseconds. Goal: median under 5 ms.
//   corvane_input_latency_bench [samples]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/host/input_injector.h"
#include "app/host/input_record.h"
#include "tests/support/xvfb.h"
#include "tests/webrtc/peer_pair.h"
// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(10, atoi(argv[1])) : 500;

    corvane::test::Xvfb xvfb(kWidth, kHeight);
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    Display* display = XOpenDisplay(xvfb.display().c_str());
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSelectInput(display, window, PointerMotionMask);
    XMapWindow(display, window);
    XSync(display, False);

    corvane::InputInjector injector(corvane::createNativeInputSink(xvfb.display()));
    corvane::rtc::test::PeerPair peers;
    // The session's first channel puts the data transport into the offer.
    peers.a->createDataChannel(QStringLiteral("input"));
    const QString failure = peers.negotiate();
    if (!failure.isEmpty() || !peers.waitConnected()) {
        std::fprintf(stderr, "peers did not connect: %s\n", qPrintable(failure));
        return 1;
    }
    corvane::rtc::DataChannelInit unreliable;
    unreliable.maxRetransmits = 0;
    auto [controller, host] = peers.openChannel(QStringLiteral("move"), unreliable);
    if (!controller || !host) {
        std::fprintf(stderr, "the move channel did not open\n");
        return 1;
    }
    QObject::connect(host, &corvane::rtc::DataChannel::textMessage, &app,
                     [&](const QString& text) { injector.handle(text); });

    QSocketNotifier xEvents(ConnectionNumber(display), QSocketNotifier::Read);
    std::vector<double> latenciesMs;
    QElapsedTimer clock;
    QEventLoop loop;
    int expectedX = -1;
    QObject::connect(&xEvents, &QSocketNotifier::activated, &app, [&] {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MotionNotify && event.xmotion.x_root == expectedX) {
                latenciesMs.push_back(double(clock.nsecsElapsed()) / 1e6);
                expectedX = -1;
                loop.quit();
            }
        }
    });

    for (int i = 0; i < samples; ++i) {
        // Alternate between two columns so that every move is a real motion;
        // 10 ms apart, above the controller's move throttle.
        const double fraction = (i % 2) ? 0.75 : 0.25;
        expectedX = int(std::lround(std::lround(fraction * 65535) * (kWidth - 1) / 65535.0));
        QTimer::singleShot(10, &app, [&] {
            clock.start();
            controller->send(corvane::InputRecord::move(fraction, 0.5).text());
        });
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(1000);
        loop.exec();
    }
    XCloseDisplay(display);

    if (latenciesMs.empty()) {
        std::fprintf(stderr, "no move arrived\n");
        return 1;
    }
    std::printf("input latency, data channel -> XTEST -> X client (%zu of %d moves arrived)\n",
                latenciesMs.size(), samples);
    std::printf("  median %.3f ms   p99 %.3f ms   max %.3f ms   (goal: median < 5 ms)\n",
                percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.99),
                *std::max_element(latenciesMs.begin(), latenciesMs.end()));
    return 0;
}
