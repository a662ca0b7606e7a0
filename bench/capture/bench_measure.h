// Measuring helpers shared by the capture bench's modes.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_scene.h"

namespace corvane::bench {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr int kBitrate = 15000000;

// User and system CPU time in ms.
double cpuMs(const rusage& u);
// The value below which the fraction p of values lie; -1 when there are none.
double percentile(std::vector<double> values, double p);
// One access unit's size and when it came out of the encoder (ms).
struct SentUnit {
    double timeMs;
    size_t bytes;
};
// The most bits of any one-second window of the stream.
int64_t maxSecondBits(const std::vector<SentUnit>& units);

// Decodes every third picture of an H.264 stream with the ffmpeg tool and
// compares it with the scene's picture whose number it shows. Returns the
// mean PSNR in dB; scored counts the pictures compared.
double scoreStream(const Scene& scene, const std::string& file, int& scored);

}  // namespace corvane::bench
