/*
 * Turns raw bench measurements into figures. It computes process CPU time, order statistics, and a
 * peak sliding-window bitrate. It also scores quality by decoding a stream with ffmpeg, reading
 * each picture's stamped number, and comparing the picture with the scene's own rendering of that
 * number.
 */
#include "bench_measure.h"

#include <algorithm>
#include <cstdio>

namespace corvane::bench {

double cpuMs(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    // The index rounds down: with 5 values and p = 0.9, 0.9 × 4 = 3.6 picks index 3, the fourth
    // smallest.
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

int64_t maxSecondBits(const std::vector<SentUnit>& units) {
    int64_t most = 0;
    int64_t bits = 0;
    size_t first = 0;
    for (const SentUnit& unit : units) {
        bits += static_cast<int64_t>(unit.bytes) * 8;
        // Units must be in time order. Units one second or more older than the current one leave
        // the window. For units at 0, 500 and 1000 ms, the one at 0 leaves when the third arrives,
        // which leaves 500 and 1000. The current unit never leaves, so first never passes it.
        while (units[first].timeMs <= unit.timeMs - 1000) {
            bits -= static_cast<int64_t>(units[first++].bytes) * 8;
        }
        most = std::max(most, bits);
    }
    return most;
}

double scoreStream(const Scene& scene, const std::string& file, int& scored) {
    scored = 0;
    const std::string command = "ffmpeg -nostdin -v error -i '" + file +
                                "' -vf \"select=not(mod(n\\,3))\" -vsync 0 -f rawvideo "
                                "-pix_fmt bgra -";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return 0;
    }
    std::vector<uint8_t> decoded(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<uint8_t> expected;
    double sum = 0;
    while (fread(decoded.data(), 1, decoded.size(), pipe) == decoded.size()) {
        const int n = Scene::readNumber(decoded.data(), kWidth * 4);
        // Pictures whose number blocks cannot be read are skipped and are not counted in scored.
        if (n < 0) {
            continue;
        }
        scene.render(static_cast<uint32_t>(n), expected);
        sum += psnr(expected.data(), decoded.data(), kWidth, kHeight);
        ++scored;
    }
    pclose(pipe);
    return scored ? sum / scored : 0;
}

}  // namespace corvane::bench
