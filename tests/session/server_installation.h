// One installation of a test that goes through a real corvane-server: its
// signaling client, registered under the server's ID, and, once the test
// creates it, its session, to which the partner's "signal" and "bye" are
// routed as admission routes them.
#pragma once

#include "session_pair.h"
#include "test_server.h"

#include "app/directory/signaling_client.h"
#include "app/session/session_links.h"

#include <memory>

namespace corvane::test {

struct Installation {
    explicit Installation(const TestServer& server);
    ~Installation();

    // The session's callbacks, recording into `record`.
    RtcSessionCallbacks callbacks();

    std::unique_ptr<SignalingClient> client;
    std::unique_ptr<ClientSignaling> links;
    QString id;
    SideRecord record;
    std::unique_ptr<RtcSession> session;
};

}  // namespace corvane::test
