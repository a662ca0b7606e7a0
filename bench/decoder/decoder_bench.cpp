// Decoder benchmark: 1080p access units through VideoDecoder (FFmpeg backend,
// BGRA output) against the ffmpeg tool decoding the same stream to nothing.
//   corvane_decoder_bench [frames]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "h264_test_stream.h"
#include "plugin/decoder/video_decoder.h"

namespace {

// User plus system time of this whole process, in ms. Summing the two microsecond fields before
// dividing still gives the right total.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 150;
    // An empty stream is taken to mean libx264 is not available.
    const auto stream = corvane::test::encodeTestStream(1920, 1080, count);
    if (stream.empty()) {
        std::fprintf(stderr, "libx264 is missing\n");
        return 1;
    }
    size_t bytes = 0;
    for (const auto& unit : stream) {
        bytes += unit.data.size();
    }

    corvane::VideoDecoder decoder;
    // create returns an empty string on success, and error text otherwise.
    if (!decoder.create(1920, 1080).empty()) {
        std::fprintf(stderr, "decoder creation failed\n");
        return 1;
    }
    std::vector<double> perFrame;
    const double cpuBefore = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& unit : stream) {
        // Each per-frame time covers submit alone; the wall time also includes the loop around it.
        const auto t0 = std::chrono::steady_clock::now();
        decoder.submit(unit.data, unit.key);
        perFrame.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuMs() - cpuBefore;
    // Sorted for the percentiles. With 150 units, p50 is index 75 and p99 is index 150 × 99 / 100
    // = 148.
    std::sort(perFrame.begin(), perFrame.end());
    const auto stats = decoder.stats();

    std::printf("decoder, %d access units at 1920x1080 (%.1f KiB average)\n", count,
                bytes / 1024.0 / count);
    std::printf(
        "  corvane VideoDecoder (BGRA out)  %7.2f ms/frame wall  %7.2f ms/frame CPU  "
        "p50 %.2f ms  p99 %.2f ms  %6.1f fps  (%lld decoded)\n",
        wallMs / count, cpu / count, perFrame[perFrame.size() / 2],
        perFrame[perFrame.size() * 99 / 100], count * 1000.0 / wallMs,
        static_cast<long long>(stats.decodedFrames));

    const std::string file = std::filesystem::temp_directory_path().string() +
                             "/corvane_decoder_bench_" + std::to_string(getpid()) + ".h264";
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& unit : stream) {
            out.write(reinterpret_cast<const char*>(unit.data.data()),
                      static_cast<std::streamsize>(unit.data.size()));
        }
    }
    const std::string command =
        "ffmpeg -nostdin -v error -i '" + file + "' -pix_fmt bgra -f null - 2>/dev/null";
    // RUSAGE_CHILDREN counts only children that have been waited for. std::system waits for its
    // shell, so the shell's and ffmpeg's CPU both fall between the two readings.
    rusage childBefore{};
    getrusage(RUSAGE_CHILDREN, &childBefore);
    const auto ffStart = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double ffWall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ffStart)
            .count();
    rusage childAfter{};
    getrusage(RUSAGE_CHILDREN, &childAfter);
    const auto ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    std::filesystem::remove(file);
    // ffmpeg's row is printed only when the command exits with status 0.
    if (status == 0) {
        std::printf(
            "  ffmpeg -pix_fmt bgra -f null    %7.2f ms/frame wall  %7.2f ms/frame CPU  "
            "%6.1f fps (includes process start-up)\n",
            ffWall / count, (ms(childAfter) - ms(childBefore)) / count, count * 1000.0 / ffWall);
    }
    return 0;
}
