/*
 * Adapts the registrar's C callbacks in plugin_abi to std::function. For a send with a reply, the
 * Reply is boxed on the heap, and its address becomes userData for replyTrampoline, which takes
 * the box back and deletes it after one call. For incoming messages, each handler is stored in
 * handlers_ as a (registrar, handler) pair whose address is userData for handlerTrampoline. Each
 * message is handed over wrapped in a Responder, which sends at most one answer, and an empty one
 * if nothing was sent.
 */
#include "toolkit/corvane_plugin.h"

#include <utility>

namespace corvane::toolkit {

namespace {

// Taking ownership here frees the boxed Reply after this single call. Null data means no handler
// exists on the other side.
void replyTrampoline(const uint8_t* data, size_t size, void* userData) {
    const std::unique_ptr<BinaryMessenger::Reply> reply(static_cast<BinaryMessenger::Reply*>(userData));
    if (data == nullptr) {
        (*reply)(std::nullopt);
    } else {
        (*reply)(std::span<const uint8_t>(data, size));
    }
}

void handlerTrampoline(const uint8_t* data, size_t size, CorvaneResponse* response, void* userData) {
    // The pair must stay at this address for as long as it is registered; handlers_ keeps it alive
    // until the channel is cleared or replaced.
    auto& entry = *static_cast<std::pair<CorvanePluginRegistrarRef, BinaryMessenger::Handler>*>(userData);
    entry.second(std::span<const uint8_t>(data, size), Responder(entry.first, response));
}

}  // namespace

Responder::Responder(CorvanePluginRegistrarRef registrar, CorvaneResponse* response)
    : registrar_(registrar), response_(response) {}

// The moved-from Responder gets a null response, so its destructor sends nothing.
Responder::Responder(Responder&& other) noexcept
    : registrar_(other.registrar_), response_(std::exchange(other.response_, nullptr)) {}

Responder::~Responder() { send({}); }

void Responder::send(std::span<const uint8_t> bytes) {
    if (response_ == nullptr) {
        return;
    }
    // response_ is nulled in the same step as sending, so a second send or the destructor does
    // nothing.
    registrar_->sendResponse(registrar_->context, std::exchange(response_, nullptr), bytes.data(), bytes.size());
}

BinaryMessenger::~BinaryMessenger() {
    // Every channel is unregistered before handlers_ frees the pairs the trampolines point to.
    for (const auto& [channel, handler] : handlers_) {
        registrar_->setMessageHandler(registrar_->context, channel.c_str(), nullptr, nullptr);
    }
}

void BinaryMessenger::send(const std::string& channel, std::span<const uint8_t> bytes, Reply reply) {
    if (!reply) {
        registrar_->send(registrar_->context, channel.c_str(), bytes.data(), bytes.size(), nullptr, nullptr);
        return;
    }
    auto owned = std::make_unique<Reply>(std::move(reply));
    // release() passes the box to the registrar, and replyTrampoline deletes it.
    registrar_->send(registrar_->context, channel.c_str(), bytes.data(), bytes.size(), replyTrampoline,
                     owned.release());
}

void BinaryMessenger::setHandler(const std::string& channel, Handler handler) {
    if (!handler) {
        registrar_->setMessageHandler(registrar_->context, channel.c_str(), nullptr, nullptr);
        handlers_.erase(channel);
        return;
    }
    auto entry = std::make_unique<std::pair<CorvanePluginRegistrarRef, Handler>>(registrar_, std::move(handler));
    registrar_->setMessageHandler(registrar_->context, channel.c_str(), handlerTrampoline, entry.get());
    handlers_[channel] = std::move(entry);
}

}  // namespace corvane::toolkit
