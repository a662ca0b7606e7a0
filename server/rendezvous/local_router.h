#pragma once

#include "server/rendezvous/hub.h"
#include "server/rendezvous/router.h"

namespace corvane::rendezvous {

// A single node: every client is in this node's hub.
class LocalRouter final : public Router {
public:
    asio::awaitable<void> attach(const std::string& id, std::shared_ptr<Peer> peer) override;
    asio::awaitable<void> detach(const std::string& id, const Peer* peer) override;
    asio::awaitable<Delivery> deliver(const std::string& to, std::string_view text) override;
    asio::awaitable<std::vector<std::string>> online(const std::vector<std::string>& ids) override;

private:
    Hub hub_;
};

}  // namespace corvane::rendezvous
