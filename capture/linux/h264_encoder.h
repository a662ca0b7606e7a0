// One H.264 encoder of the Linux pipeline behind a small interface: x264 on
// its own API for software encoding, FFmpeg for the hardware encoders and as
// the fallback. Capture thread only after open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_pipeline.h"
#include "capture/linux/changed_macroblocks.h"
#include "capture/linux/picture_rect.h"

namespace corvane::linux_capture {

class H264Encoder {
public:
    virtual ~H264Encoder() = default;

    // The kept input picture, filled by the caller between encodes; invalid
    // when it cannot be written now. Only its changed parts are written again.
    virtual PlanarPicture picture() = 0;
    // Encodes picture() with the time stamp in ms; every output goes to sink.
    // changed: what was written since the last successful encode; encoders
    // that take hints skip the analysis of the rest.
    virtual bool encode(int64_t timeMs, const ChangedMacroblocks& changed,
                        const EncoderOutputSink& sink) = 0;
    virtual void setBitrate(int bitrate) = 0;
    virtual void forceKeyframe() = 0;
    // SPS and PPS in Annex B form, or empty.
    virtual std::vector<uint8_t> sequenceHeader() const = 0;
    // Flushes the encoder; the drained output is discarded.
    virtual void endStream() = 0;
};

struct VideoFormat {
    int width = 0;
    int height = 0;
    int fps = 0;
};

// The peak-constrained rate every encoder gets, in bit/s: the target is the
// peak, the mean a third of it, and a one-second buffer bounds the size of
// key frames.
struct RateLimits {
    int mean = 0;
    int peak = 0;
    int buffer = 0;
};
RateLimits rateLimits(int peakBitrate);

// Encoders that failed to open are not tried again in this process: probing a
// missing GPU driver costs time at every start.
bool encoderFailedBefore(const std::string& name);
void rememberEncoderFailure(const std::string& name);

// The name shown for an encoder: the codec with its kind.
std::string encoderLabel(const std::string& codec, bool hardware);

enum class SoftwareEncoder {
    X264,               // x264's own API where it was built in, else FFmpeg's
    X264OwnQuantisers,  // the same with the engine's quantisers instead of x264's rate control
    Ffmpeg,             // FFmpeg's libx264 and libopenh264 only
};

// Opens the first encoder that works: FFmpeg's hardware encoders, then the
// software ones. name gets the chosen encoder's name; null and error set when
// none opens.
std::unique_ptr<H264Encoder> openH264Encoder(const VideoFormat& format, int bitrate,
                                             SoftwareEncoder software, std::string& name,
                                             std::string& error);

}  // namespace corvane::linux_capture
