// The plug-in's decoder and the texture through which the application draws
// its pictures: at most one of each, created and destroyed together. UI thread
// only; the application's drawing thread borrows the picture through the
// texture callback.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "plugin/decoder/video_decoder.h"
#include "toolkit/corvane_plugin.h"

namespace corvane {

class DecoderTexture {
public:
    explicit DecoderTexture(toolkit::TextureRegistrar& textures) : textures_(textures) {}
    ~DecoderTexture() { destroy(); }
    DecoderTexture(const DecoderTexture&) = delete;
    DecoderTexture& operator=(const DecoderTexture&) = delete;

    // The texture id; an existing decoder keeps its texture and answers its
    // id. None when the decoder or its texture cannot be made.
    std::optional<int64_t> create(int width, int height);
    // False without a decoder; else whether a new picture was decoded (and
    // announced to the application).
    bool submit(std::span<const uint8_t> bytes, bool key);
    // Unregisters the texture, then destroys the decoder.
    void destroy();

    // Zeros without a decoder.
    std::pair<int, int> size() const;
    VideoDecoderStats stats() const;

private:
    toolkit::TextureRegistrar& textures_;
    std::unique_ptr<VideoDecoder> decoder_;
    int64_t textureId_ = -1;
};

}  // namespace corvane
