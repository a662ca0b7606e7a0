/*
 * Routes messages within one process through a single Hub: attaching closes any connection that
 * held the ID before, and delivery and presence are answered from the hub's table.
 */
#include "server/rendezvous/local_router.h"

namespace corvane::rendezvous {

asio::awaitable<void> LocalRouter::attach(const std::string& id, std::shared_ptr<Peer> peer) {
    if (auto previous = hub_.attach(id, peer)) {
        // The hub already names the new peer, so the old connection's later detach finds another
        // holder and leaves the new one in place.
        previous->replace();
    }
    co_return;
}

asio::awaitable<void> LocalRouter::detach(const std::string& id, const Peer* peer) {
    hub_.detach(id, peer);
    co_return;
}

asio::awaitable<Delivery> LocalRouter::deliver(const std::string& to, std::string_view text) {
    const auto peer = hub_.find(to);
    if (!peer) {
        co_return Delivery::Offline;
    }
    // Dropped means the peer is attached but refused the frame.
    co_return peer->deliver(text) ? Delivery::Delivered : Delivery::Dropped;
}

asio::awaitable<std::vector<std::string>> LocalRouter::online(const std::vector<std::string>& ids) {
    std::vector<std::string> result;
    for (const auto& id : ids) {
        if (hub_.find(id)) {
            result.push_back(id);
        }
    }
    co_return result;
}

}  // namespace corvane::rendezvous
