#pragma once

#include <cstdint>
#include <string>

#include "server/core/config.h"
#include "server/core/json.h"

namespace corvane::accounts {

// {"iceServers": [...]} in the WebRTC configuration form: the STUN entry and,
// with TURN configured, TURN entries with coturn shared-secret credentials
// (username "<expiry>:<tag>", credential base64 HMAC-SHA1 of the username).
Json iceServers(const ServerConfig& config, int64_t now, const std::string& userTag);

}  // namespace corvane::accounts
