/*
 * Runs one connection's rendezvous protocol: each text is parsed into a ClientMessage and
 * dispatched to registration, relaying or presence, and replies go back through the connection's
 * own Peer via a weak reference. Registration must come first; until it sets id_, every other
 * message is ignored. Registration's storage calls run on the blocking pool, and it ends by
 * attaching the connection to the router under its ID. onClosed undoes that attach and the
 * registered-client count.
 */
#include "server/rendezvous/message_handler.h"

#include <chrono>

#include "server/core/log.h"

namespace corvane::rendezvous {

namespace {

// 1000 IDs per 6 s is about 166.7 per second; the burst of 2000 set below starts full, so two full
// queries may go at once.
constexpr double kPresenceIdsPerSecond = static_cast<double>(kMaxPresenceIds) / 6.0;

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MessageHandler::MessageHandler(HandlerServices services, std::weak_ptr<Peer> self, std::string addressKey)
    : services_(services),
      self_(std::move(self)),
      addressKey_(std::move(addressKey)),
      presenceBudget_(kPresenceIdsPerSecond, 2.0 * kMaxPresenceIds) {}

asio::awaitable<bool> MessageHandler::onText(std::string_view text) {
    ClientMessage message = parseClientMessage(text);
    if (const auto* reg = std::get_if<RegisterMessage>(&message)) {
        co_return co_await onRegister(*reg);
    }
    // Nothing but "register" counts before registration: there is no ID to
    // speak as.
    if (!id_) {
        co_return true;
    }
    if (const auto* relay = std::get_if<RelayMessage>(&message)) {
        co_await onRelay(*relay);
    } else if (const auto* presence = std::get_if<PresenceMessage>(&message)) {
        co_await onPresence(*presence);
    }
    co_return true;
}

asio::awaitable<bool> MessageHandler::onRegister(const RegisterMessage& message) {
    if (id_) {
        co_return true;  // one registration per connection; a new ID needs a new connection
    }
    std::optional<DeviceIdentity> identity;
    try {
        // recognise succeeds only when the stored key hash matches, so an unknown ID, a wrong key
        // or a missing field all fall through to issuing a new ID.
        identity = co_await services_.blocking.run(
            [&] { return services_.devices.recognise(message.id, message.key); });
        if (!identity) {
            // New IDs are rationed per address, so nobody drains the ID
            // space or gets a fresh ID for every password guess.
            if (!services_.addresses.mayIssueId(addressKey_, unixNow())) {
                reply(registerRefusedText());
                // False closes the connection once the refusal text is queued.
                co_return false;
            }
            identity = co_await services_.blocking.run([&] { return services_.devices.issue(); });
            services_.metrics.idsIssued.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (const StorageError& e) {
        logError(std::string("registration failed: ") + e.what());
        co_return false;
    }
    auto self = self_.lock();
    // The session object is already gone, so there is nothing to attach.
    if (!self) {
        co_return false;
    }
    // From here on, onText accepts relay and presence messages, and onClosed will decrement
    // registeredClients and detach this ID.
    id_ = identity->id;
    co_await services_.router.attach(*id_, self);
    services_.metrics.registrations.fetch_add(1, std::memory_order_relaxed);
    services_.metrics.registeredClients.fetch_add(1, std::memory_order_relaxed);
    reply(registeredText(identity->id, identity->issuedKey));
    co_return true;
}

asio::awaitable<void> MessageHandler::onRelay(const RelayMessage& message) {
    const std::string text = relayedText(message, *id_);
    // text stays alive across the awaited call, as the Router contract requires.
    const Delivery result = co_await services_.router.deliver(message.to, text);
    if (result == Delivery::Delivered) {
        services_.metrics.messagesRelayed.fetch_add(1, std::memory_order_relaxed);
        co_return;
    }
    services_.metrics.messagesDropped.fetch_add(1, std::memory_order_relaxed);
    // Only a connect-request to an offline ID gets a peer-offline answer; other failed relays, and
    // every Dropped result, are only counted.
    if (result == Delivery::Offline && message.type == "connect-request") {
        reply(peerOfflineText(message.to));
    }
}

asio::awaitable<void> MessageHandler::onPresence(const PresenceMessage& message) {
    // Presence tells who is online: beyond what the application asks, a
    // query goes unanswered rather than serve as a scanner.
    if (!presenceBudget_.allow(RateLimiter::Clock::now(), static_cast<double>(message.ids.size())) ||
        !services_.addresses.mayLookUp(addressKey_, unixNow(), message.ids.size())) {
        services_.metrics.messagesDropped.fetch_add(1, std::memory_order_relaxed);
        co_return;
    }
    reply(presenceText(co_await services_.router.online(message.ids)));
}

asio::awaitable<void> MessageHandler::onClosed() {
    if (!id_) {
        co_return;
    }
    services_.metrics.registeredClients.fetch_sub(1, std::memory_order_relaxed);
    if (auto self = self_.lock()) {
        // Passing this peer lets detach leave the ID alone if a newer connection already holds it.
        co_await services_.router.detach(*id_, self.get());
    }
}

void MessageHandler::reply(const std::string& text) {
    if (auto self = self_.lock()) {
        // deliver's false result is ignored: a reply to a full or closing queue is lost.
        self->deliver(text);
    }
}

}  // namespace corvane::rendezvous
