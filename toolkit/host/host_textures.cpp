/*
 * Keeps a mutex-guarded map from texture id to the plug-in's callback. Ids come from a counter
 * that starts at 1 and only counts up. markFrameAvailable signals only for registered ids.
 * withPicture asks the callback for a descriptor while holding the lock, draws it only when it is
 * a usable pixel buffer, and then hands it back.
 */
#include "toolkit/host/host_textures.h"

namespace corvane::toolkit {

int64_t HostTextures::registerTexture(CorvaneTextureCallback callback, void* userData) {
    if (callback == nullptr) {
        return -1;
    }
    std::lock_guard lock(mutex_);
    const int64_t id = nextId_++;
    entries_[id] = Entry{callback, userData};
    return id;
}

void HostTextures::markFrameAvailable(int64_t id) {
    {
        std::lock_guard lock(mutex_);
        // The lock is dropped before emitting. A slot connected directly that calls back into this
        // object on the same thread would otherwise deadlock on the non-recursive mutex.
        if (entries_.count(id) == 0) {
            return;
        }
    }
    emit frameAvailable(id);
}

void HostTextures::unregisterTexture(int64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

bool HostTextures::withPicture(int64_t id, const std::function<void(const QImage&)>& draw) {
    // Held while the picture is lent, so unregistering waits for the drawing.
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return false;
    }
    CorvaneTextureDescriptor picture = {};
    if (found->second.callback(&picture, found->second.userData) == 0) {
        return false;
    }
    const bool drawable = picture.kind == CORVANE_TEXTURE_PIXEL_BUFFER && picture.pixels != nullptr &&
                          picture.width > 0 && picture.height > 0 && picture.stride >= picture.width * 4;
    if (drawable) {
        // BGRA bytes are Qt's ARGB32 on a little-endian machine; the image
        // only points at the plug-in's buffer.
        const QImage image(static_cast<const uchar*>(picture.pixels), picture.width, picture.height, picture.stride,
                           QImage::Format_ARGB32);
        draw(image);
    }
    // Released whether drawn or not, because a return of 1 means the plug-in lent a picture.
    if (picture.release != nullptr) {
        picture.release(picture.releaseContext);
    }
    return drawable;
}

}  // namespace corvane::toolkit
