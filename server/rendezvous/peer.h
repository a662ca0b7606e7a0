#pragma once

#include <string_view>

namespace corvane::rendezvous {

// One registered rendezvous connection, as the registries see it.
class Peer {
public:
    virtual ~Peer() = default;
    // Queues one text frame; callable from any thread. False when it was
    // dropped because the connection's send queue is full or closed.
    virtual bool deliver(std::string_view text) = 0;
    // Another connection registered this peer's ID: close this one. Any thread.
    virtual void replace() = 0;
};

}  // namespace corvane::rendezvous
