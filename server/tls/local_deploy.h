#pragma once

#include <string>

namespace corvane {

// Files written by prepareLocalDeployment into its folder.
inline constexpr const char* kLocalCaFile = "ca.pem";
inline constexpr const char* kLocalCaKeyFile = "ca-key.pem";
inline constexpr const char* kLocalCertFile = "server.pem";
inline constexpr const char* kLocalKeyFile = "server-key.pem";

struct LocalDeployResult {
    bool ok = false;
    std::string error;
    bool createdCa = false;
};

// Makes a private CA (kept when present, so a trusted CA stays trusted) and
// a fresh certificate for localhost, 127.0.0.1 and ::1 signed by it. Keys are
// written with mode 0600.
LocalDeployResult prepareLocalDeployment(const std::string& folder);

}  // namespace corvane
