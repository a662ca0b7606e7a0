// Access units from the network go straight into the decoder: any bytes must
// be refused or decoded, never crash it or stop it from decoding afterwards.
#include <cstdint>
#include <cstdlib>

#include "plugin/decoder/self_test_sample.h"
#include "plugin/decoder/video_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static corvane::VideoDecoder* decoder = [] {
        auto* d = new corvane::VideoDecoder;
        if (!d->create(0, 0).empty()) {
            std::abort();
        }
        return d;
    }();
    // A valid picture first, so the input meets a decoder with a known stream.
    decoder->submit(corvane::kSelfTestSample, true);
    const bool key = size > 0 && (data[0] & 1);
    decoder->submit(std::span<const uint8_t>(data, size), key);
    const auto surface = decoder->lockForDisplay();
    if (surface) {
        decoder->unlockAfterDisplay();
    }
    return 0;
}
