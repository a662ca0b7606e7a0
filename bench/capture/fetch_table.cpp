/*
 * Measures fetching screen rectangles from the X server through the MIT shared-memory extension,
 * comparing one request per damaged rectangle with one request for their bounding box. Fetcher
 * attaches a shared segment of two full BGRX screens; a fetch sends every get-image request into
 * the second half, waits for all replies, then copies each rectangle to its place in the first
 * half. measure repeats a fetch kRounds times and averages wall time and process CPU;
 * printFetchTable prints both figures for each damage pattern.
 */
#include "fetch_table.h"

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_measure.h"

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200;

struct Pattern {
    const char* name;
    std::vector<Rect> rects;
};

std::vector<Pattern> patterns() {
    std::vector<Pattern> list = {
        {"one 640x192 strip", {{0, 0, 640, 192}}},
        {"typed character + picture code", {{0, 0, 512, 32}, {1200, 800, 10, 20}}},
        {"two neighbouring lines of text", {{400, 500, 900, 20}, {400, 520, 700, 20}}},
        {"scrolled window + picture code", {{0, 0, 512, 32}, {368, 192, 1200, 736}}},
    };
    Pattern scattered{"24 scattered 32x32 icons", {}};
    for (int i = 0; i < 24; ++i) {
        // The remainders keep every 32×32 icon on a 1920×1080 screen; i = 5 gives (1985 mod 1880,
        // 1055 mod 1040) = (105, 15). Icons may overlap.
        scattered.rects.push_back({(i * 397) % 1880, (i * 211) % 1040, 32, 32});
    }
    list.push_back(scattered);
    return list;
}

Rect boundingBox(const std::vector<Rect>& rects) {
    // Starts inverted so the first rectangle sets each edge; for "typed character + picture code"
    // the box is (0, 0) to (1210, 820), 992200 pixels against 16584 in the two rectangles.
    int x0 = kWidth, y0 = kHeight, x1 = 0, y1 = 0;
    for (const Rect& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

class Fetcher {
public:
    explicit Fetcher(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // The first screen holds the picture, the second is scratch for replies; each pattern's
        // rectangles, and its bounding box, fit within one screen.
        const size_t bytes = size_t{kWidth} * kHeight * 4 * 2;
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        memory_ = static_cast<uint8_t*>(shmat(shmId_, nullptr, 0));
        segment_ = xcb_generate_id(connection_);
        std::free(xcb_request_check(
            connection_, xcb_shm_attach_checked(connection_, segment_, static_cast<uint32_t>(shmId_), 0)));
        // Marks the segment for removal once every attachment is gone, so it does not outlive the
        // process while staying usable by those attached.
        shmctl(shmId_, IPC_RMID, nullptr);
    }
    ~Fetcher() {
        xcb_shm_detach(connection_, segment_);
        xcb_disconnect(connection_);
        shmdt(memory_);
    }
    // Fetches the rectangles into the spare half and copies them into the
    // picture in the first half, as the capture does.
    void fetch(const std::vector<Rect>& rects) {
        const size_t pitch = size_t{kWidth} * 4;
        std::vector<xcb_shm_get_image_cookie_t> cookies;
        std::vector<size_t> offsets;
        // Rectangles are packed one after another in the second half, each row width × 4 bytes.
        size_t offset = pitch * kHeight;
        for (const Rect& r : rects) {
            offsets.push_back(offset);
            cookies.push_back(xcb_shm_get_image(
                connection_, root_, static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, static_cast<uint32_t>(offset)));
            offset += size_t{static_cast<size_t>(r.width)} * r.height * 4;
        }
        // Every request is sent before any reply is awaited, so the round trips overlap.
        for (const auto& cookie : cookies) {
            std::free(xcb_shm_get_image_reply(connection_, cookie, nullptr));
        }
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            const size_t row = size_t{static_cast<size_t>(r.width)} * 4;
            for (int y = 0; y < r.height; ++y) {
                // Places each row at (x, y + row) in the first half, whose pitch is 1920 × 4 =
                // 7680 bytes.
                std::memcpy(memory_ + (r.y + y) * pitch + r.x * size_t{4},
                            memory_ + offsets[i] + y * row, row);
            }
        }
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    int shmId_;
    uint8_t* memory_;
    uint32_t segment_;
};

// Wall time per fetch (the server's copy is in it) and this process's CPU.
void measure(Fetcher& fetcher, const std::vector<Rect>& rects, double& wallUs, double& cpuUs) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        fetcher.fetch(rects);
    }
    // Average wall time per round in microseconds.
    wallUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    cpuUs = (cpuMs(after) - cpuMs(before)) * 1000 / kRounds;
}

}  // namespace

void printFetchTable(const std::string& display) {
    Fetcher fetcher(display);
    std::printf("fetching damage from the X server, %dx%d, %d rounds each: per rectangle | bounding box\n",
                kWidth, kHeight, kRounds);
    std::printf("  %-32s %6s %9s %9s %9s | %9s %9s %9s\n", "damage", "rects", "pixels", "wall",
                "CPU", "pixels", "wall", "CPU");
    for (const Pattern& p : patterns()) {
        long long area = 0;
        for (const Rect& r : p.rects) {
            // Overlapping rectangles count twice.
            area += static_cast<long long>(r.width) * r.height;
        }
        const Rect box = boundingBox(p.rects);
        double wallEach, cpuEach, wallBox, cpuBox;
        measure(fetcher, p.rects, wallEach, cpuEach);
        // The same connection and segment, with the bounding box as a single rectangle.
        measure(fetcher, {box}, wallBox, cpuBox);
        std::printf("  %-32s %6zu %9lld %6.0f µs %6.0f µs | %9lld %6.0f µs %6.0f µs\n", p.name,
                    p.rects.size(), area, wallEach, cpuEach,
                    static_cast<long long>(box.width) * box.height, wallBox, cpuBox);
    }
}

}  // namespace corvane::bench
