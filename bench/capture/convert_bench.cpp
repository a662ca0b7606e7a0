// BGRA → 4:2:0 at 1920×1080: libyuv against libswscale, the two candidates
// for the capture's colour conversion.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_from_argb.h>

#include <cstdint>
#include <vector>

namespace {

// Times one conversion of a 1920×1080 BGRA picture to 4:2:0: libyuv into three planes (I420) and
// into a luma plane with interleaved chroma (NV12), and libswscale into three planes, each
// reported in milliseconds per call. Each benchmark builds its Planes once, outside the timed
// loop, so filling the source is never timed.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Sizes follow 4:2:0: U and V are each 960×540 = 518400 bytes, a quarter of the luma plane, and
// the interleaved UV plane holds both, half the luma size.
struct Planes {
    std::vector<uint8_t> bgra = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t{kWidth} * kHeight);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t{kWidth} * kHeight / 4);
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t{kWidth} * kHeight / 4);
    std::vector<uint8_t> uv = std::vector<uint8_t>(size_t{kWidth} * kHeight / 2);
    Planes() {
        // A 32-bit linear congruential generator with a fixed seed gives the same source bytes on
        // every run; only its top 8 bits are kept because its low bits repeat after short periods.
        uint32_t state = 1;
        for (uint8_t& b : bgra) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
    }
};

void BM_LibyuvArgbToI420(benchmark::State& state) {
    Planes p;
    for (auto _ : state) {
        // libyuv's ARGB names the little-endian word, so the bytes in memory are B, G, R, A, which
        // is this BGRA buffer; each chroma row is half the width.
        libyuv::ARGBToI420(p.bgra.data(), kWidth * 4, p.y.data(), kWidth, p.u.data(), kWidth / 2,
                           p.v.data(), kWidth / 2, kWidth, kHeight);
        // Keeps the compiler from treating the converted output as unused and removing the call.
        benchmark::DoNotOptimize(p.y.data());
    }
}
BENCHMARK(BM_LibyuvArgbToI420)->Unit(benchmark::kMillisecond);

void BM_LibyuvArgbToNv12(benchmark::State& state) {
    Planes p;
    for (auto _ : state) {
        libyuv::ARGBToNV12(p.bgra.data(), kWidth * 4, p.y.data(), kWidth, p.uv.data(), kWidth,
                           kWidth, kHeight);
        benchmark::DoNotOptimize(p.y.data());
    }
}
BENCHMARK(BM_LibyuvArgbToNv12)->Unit(benchmark::kMillisecond);

void BM_SwscaleBgraToYuv420p(benchmark::State& state) {
    Planes p;
    // Source and destination have the same size, so no scaling takes place and the cheapest
    // filter, point, is chosen.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight,
                                     AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {p.bgra.data()};
    const int srcStride[1] = {kWidth * 4};
    uint8_t* dst[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int dstStride[3] = {kWidth, kWidth / 2, kWidth / 2};
    for (auto _ : state) {
        // One call converts all kHeight rows, starting at row 0 of the source.
        sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(p.y.data());
    }
    sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleBgraToYuv420p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
