/*
 * Opens the Linux H.264 encoder in a fixed order: FFmpeg's hardware encoders first, then x264 on
 * its own API when it is built in and the software choice allows it, then FFmpeg's software
 * encoders. A process-wide set of encoder names, guarded by a mutex, records encoders that failed
 * to open so that later opens skip them. A failure of x264 on its own API is stored under its own
 * name, so FFmpeg's libx264 can still be tried. The file also derives the rate limits from the
 * peak bitrate.
 */
#include "capture/linux/h264_encoder.h"

#include <mutex>
#include <set>
#include <utility>

#include "capture/capture_settings.h"
#include "capture/linux/ffmpeg_encoder.h"
#ifdef CORVANE_HAVE_X264
#include "capture/linux/x264_encoder.h"
#endif

namespace corvane::linux_capture {
namespace {

// Both the lookup and the insert take this lock, so opens on different threads see the same
// record.
std::mutex failedMutex;
std::set<std::string> failedEncoders;

// The name under which a failure of x264 on its own API is remembered; FFmpeg's
// libx264 is still tried after it.
constexpr const char* kX264Direct = "x264";

// An empty string from open means success. On failure the encoder is destroyed when the unique_ptr
// leaves scope, and error keeps the text.
template <typename Encoder, typename... Args>
std::unique_ptr<H264Encoder> tryOpen(std::unique_ptr<Encoder> encoder, std::string& error,
                                     Args&&... args) {
    error = encoder->open(std::forward<Args>(args)...);
    if (!error.empty()) {
        return nullptr;
    }
    return encoder;
}

}  // namespace

// The buffer equals the peak, which is one second at the peak rate. For example, a peak of
// 6,000,000 gives a peak and a buffer of 6,000,000 each.
RateLimits rateLimits(int peakBitrate) {
    return {meanBitrate(peakBitrate), peakBitrate, peakBitrate};
}

bool encoderFailedBefore(const std::string& name) {
    std::lock_guard lock(failedMutex);
    return failedEncoders.count(name) != 0;
}

void rememberEncoderFailure(const std::string& name) {
    std::lock_guard lock(failedMutex);
    failedEncoders.insert(name);
}

std::string encoderLabel(const std::string& codec, bool hardware) {
    return codec + (hardware ? " (аппаратный)" : " (ПРОГРАММНЫЙ)");
}

std::unique_ptr<H264Encoder> openH264Encoder(const VideoFormat& format, int bitrate,
                                             SoftwareEncoder software, std::string& name,
                                             std::string& error) {
    // Each attempt overwrites error, so the text a caller gets back belongs to the last encoder
    // tried.
    if (auto hardware = tryOpen(std::make_unique<FfmpegEncoder>(FfmpegEncoder::Kind::Hardware),
                                error, format, bitrate, name)) {
        return hardware;
    }
#ifdef CORVANE_HAVE_X264
    // After one failure, x264 is skipped for the rest of the process. X264Encoder::open does not
    // fill name, so the label is set here.
    if (software != SoftwareEncoder::Ffmpeg && !encoderFailedBefore(kX264Direct)) {
        const X264Tuning tuning =
            software == SoftwareEncoder::X264 ? kX264Tuning : kX264OwnQuantisersTuning;
        if (auto x264 = tryOpen(std::make_unique<X264Encoder>(tuning), error, format, bitrate)) {
            name = encoderLabel("libx264", false);
            return x264;
        }
        rememberEncoderFailure(kX264Direct);
    }
#else
    (void)software;
#endif
    // This is the last fallback: its name and error are what the caller sees.
    return tryOpen(std::make_unique<FfmpegEncoder>(FfmpegEncoder::Kind::Software), error, format,
                   bitrate, name);
}

}  // namespace corvane::linux_capture
