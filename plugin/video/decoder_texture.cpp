/*
 * Ties one VideoDecoder to one registered texture. The registrar's callback locks the decoder's
 * picture for the drawing thread and hands back unlockPicture as the release. submit announces
 * each new picture to the registrar.
 */
#include "plugin/video/decoder_texture.h"

namespace corvane {

namespace {

// What the decoder's display surface is on this platform.
#ifdef _WIN32
constexpr int32_t kSurfaceKind = CORVANE_TEXTURE_DXGI_SHARED_HANDLE;
#else
constexpr int32_t kSurfaceKind = CORVANE_TEXTURE_PIXEL_BUFFER;
#endif

// The release context is the VideoDecoder whose mutex lockForDisplay left held.
void unlockPicture(void* decoder) { static_cast<VideoDecoder*>(decoder)->unlockAfterDisplay(); }

}  // namespace

std::optional<int64_t> DecoderTexture::create(int width, int height) {
    if (textureId_ >= 0) {
        return textureId_;
    }
    // On failure the decoder is dropped and nothing is stored, so a later create starts over.
    auto decoder = std::make_unique<VideoDecoder>();
    if (!decoder->create(width, height).empty()) {
        return std::nullopt;
    }
    // The picture stays locked (decoder mutex) until the application releases it.
    VideoDecoder* lender = decoder.get();
    const int64_t id = textures_.registerTexture([lender](CorvaneTextureDescriptor& out) {
        const std::optional<DisplaySurface> surface = lender->lockForDisplay();
        if (!surface) {
            // No picture yet: lockForDisplay has already released the mutex.
            return false;
        }
        out.kind = kSurfaceKind;
        out.pixels = surface->handle;
        out.width = surface->width;
        out.height = surface->height;
        out.stride = surface->stride;
        out.visibleWidth = surface->width;
        out.visibleHeight = surface->height;
        out.release = unlockPicture;
        out.releaseContext = lender;
        return true;
    });
    // A negative id means registration failed; the local decoder is destroyed on return.
    if (id < 0) {
        return std::nullopt;
    }
    decoder_ = std::move(decoder);
    textureId_ = id;
    return id;
}

bool DecoderTexture::submit(std::span<const uint8_t> bytes, bool key) {
    if (!decoder_) {
        return false;
    }
    const bool decoded = decoder_->submit(bytes, key);
    // The registrar is told only when this call produced a picture.
    if (decoded && textureId_ >= 0) {
        textures_.markFrameAvailable(textureId_);
    }
    return decoded;
}

void DecoderTexture::destroy() {
    if (textureId_ >= 0) {
        textures_.unregisterTexture(textureId_);
        textureId_ = -1;
    }
    decoder_.reset();
}

std::pair<int, int> DecoderTexture::size() const { return decoder_ ? decoder_->size() : std::pair<int, int>{0, 0}; }

VideoDecoderStats DecoderTexture::stats() const { return decoder_ ? decoder_->stats() : VideoDecoderStats{}; }

}  // namespace corvane
