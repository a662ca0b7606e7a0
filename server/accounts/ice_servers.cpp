/*
 * Builds the ICE server list handed to clients. Without a TURN host the list holds only the
 * configured STUN URL. With a host, it holds a STUN entry on that host plus TURN entries over UDP,
 * over TCP and, when tlsPort is positive, over TLS, all sharing one time-limited credential.
 */
#include "server/accounts/ice_servers.h"

#include <vector>

#include "server/core/crypto.h"

namespace corvane::accounts {

Json iceServers(const ServerConfig& config, int64_t now, const std::string& userTag) {
    Json servers = Json::array();
    const TurnConfig& turn = config.turn;
    if (turn.host.empty()) {
        servers.push_back({{"urls", config.stunUrl}});
        return Json{{"iceServers", servers}};
    }
    const std::string hostPort = turn.host + ":" + std::to_string(turn.port);
    servers.push_back({{"urls", "stun:" + hostPort}});
    // Example: now 1000, ttlSeconds 3600 and tag "u7" give the username "4600:u7". The expiry
    // prefix limits how long the credential is accepted.
    const std::string username = std::to_string(now + turn.ttlSeconds) + ":" + userTag;
    const std::string credential = base64Encode(hmacSha1(turn.secret, username));
    // One entry per URL with "urls" as a plain string: the simplest form
    // every WebRTC stack reads.
    std::vector<std::string> urls = {"turn:" + hostPort + "?transport=udp", "turn:" + hostPort + "?transport=tcp"};
    if (turn.tlsPort > 0) {
        urls.push_back("turns:" + turn.host + ":" + std::to_string(turn.tlsPort) + "?transport=tcp");
    }
    for (const auto& url : urls) {
        servers.push_back({{"urls", url}, {"username", username}, {"credential", credential}});
    }
    return Json{{"iceServers", servers}};
}

}  // namespace corvane::accounts
