/*
 * Keeps each PictureCallback in a heap box whose address the registrar passes back to
 * pictureTrampoline on the drawing thread. The box stays in callbacks_, keyed by texture id, until
 * unregisterTexture. The destructor unregisters every texture that is still left.
 */
#include "toolkit/corvane_plugin.h"

namespace corvane::toolkit {

namespace {

int pictureTrampoline(CorvaneTextureDescriptor* out, void* userData) {
    // Turns the callback's bool into the 1 or 0 the C interface expects.
    return (*static_cast<TextureRegistrar::PictureCallback*>(userData))(*out) ? 1 : 0;
}

}  // namespace

TextureRegistrar::~TextureRegistrar() {
    while (!callbacks_.empty()) {
        // unregisterTexture erases the entry it handles, so taking begin() each time eventually
        // empties the map.
        unregisterTexture(callbacks_.begin()->first);
    }
}

int64_t TextureRegistrar::registerTexture(PictureCallback callback) {
    auto owned = std::make_unique<PictureCallback>(std::move(callback));
    const int64_t id = registrar_->registerTexture(registrar_->context, pictureTrampoline, owned.get());
    // For a negative id, nothing is stored and the box is freed on return.
    if (id >= 0) {
        callbacks_[id] = std::move(owned);
    }
    return id;
}

void TextureRegistrar::markFrameAvailable(int64_t id) {
    registrar_->markTextureFrameAvailable(registrar_->context, id);
}

void TextureRegistrar::unregisterTexture(int64_t id) {
    const auto found = callbacks_.find(id);
    if (found == callbacks_.end()) {
        return;
    }
    // The application stops calling the callback before this returns.
    registrar_->unregisterTexture(registrar_->context, id);
    // The box is freed only after the registrar call, so the drawing thread never calls a freed
    // callback.
    callbacks_.erase(found);
}

}  // namespace corvane::toolkit
