// H.264 access units in, a BGRA picture for the UI out. At most one per
// plug-in. The UI thread calls create, submit, size and stats; the drawing
// thread borrows the picture with lockForDisplay/unlockAfterDisplay. One
// mutex serialises decoding against drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "plugin/decoder/decoder_backend.h"

namespace corvane {

struct VideoDecoderStats {
    int width = 0;
    int height = 0;
    int64_t decodedFrames = 0;
    int64_t submitted = 0;
    int64_t rejected = 0;
    int64_t lastStatus = 0;
    double decodeMs = 0;
    bool flushedOnKey = false;
};

class VideoDecoder {
public:
    // Uses the platform's backend.
    VideoDecoder();
    explicit VideoDecoder(std::unique_ptr<DecoderBackend> backend);
    // Releases the decoder and its picture (the UI must have unregistered it).
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // UI thread. Builds the decoder; values below 1 are taken as 0 (size learnt
    // from the stream). Returns "" or the error text; on failure no decoding happens.
    std::string create(int width, int height);
    // UI thread. Decodes one access unit; true if at least one picture was
    // decoded and converted during this call. Empty input: false, nothing counted.
    bool submit(std::span<const uint8_t> bytes, bool key);
    // Any thread. Size of the current picture, 0 × 0 until known.
    std::pair<int, int> size() const;
    // Any thread. A snapshot of the statistics.
    VideoDecoderStats stats() const;
    // Drawing thread. The picture with the decoder mutex held, or nothing (mutex
    // released). Every returned surface must be followed by unlockAfterDisplay.
    std::optional<DisplaySurface> lockForDisplay();
    // Drawing thread. Releases the mutex taken by lockForDisplay.
    void unlockAfterDisplay();

    // Any thread. Decodes a tiny built-in stream once per process: whether this
    // machine can decode H.264 at all.
    static bool canDecode();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<DecoderBackend> backend_;
    bool created_ = false;
    VideoDecoderStats stats_;
};

}  // namespace corvane
