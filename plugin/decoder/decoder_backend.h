// The codec and graphics objects behind VideoDecoder: one implementation per
// platform (Media Foundation + Direct3D 11 on Windows, FFmpeg on Linux).
// Every method is called under the decoder mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvane {

enum class FeedStatus {
    Accepted,
    NotAccepting,  // the decoder is full; its output is still fetched
    Rejected,      // refused; counted as rejected with the status
};

struct FeedResult {
    FeedStatus status = FeedStatus::Accepted;
    int64_t code = 0;  // the platform's status of a refusal
};

// The picture the UI draws. Windows: a DXGI shared handle of a BGRA texture;
// Linux: BGRA pixels in memory with their row stride.
struct DisplaySurface {
    void* handle = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class DecoderBackend {
public:
    virtual ~DecoderBackend() = default;
    // Builds the decoder for the expected size (0 × 0: learnt from the stream).
    // Returns "" or the error text.
    virtual std::string create(int width, int height) = 0;
    // Drops what the decoder holds; the next output negotiation runs again.
    virtual void flush() = 0;
    // Gives one access unit to the decoder.
    virtual FeedResult feed(std::span<const uint8_t> bytes) = 0;
    // Fetches every picture the decoder has ready and converts each into the
    // display surface. Returns how many were converted; lastStatus receives
    // the status of the last output request.
    virtual int drainOutput(int64_t& lastStatus) = 0;
    // Current picture size, 0 until known.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The display surface, or an empty one while there is none.
    virtual DisplaySurface surface() const = 0;
};

// The platform's backend.
std::unique_ptr<DecoderBackend> makePlatformDecoderBackend();

}  // namespace corvane
