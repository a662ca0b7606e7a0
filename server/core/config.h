#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct MailConfig {
    std::string smtpUrl;  // "smtps://mail.example.org:465" or "smtp://...:587" (STARTTLS required)
    std::string user;
    std::string password;
    std::string from;
    bool configured() const { return !smtpUrl.empty() && !from.empty(); }
};

struct TurnConfig {
    std::string host;  // empty: STUN only
    std::string secret;
    int port = 3478;
    int tlsPort = 0;  // 0: no "turns:" entry
    int64_t ttlSeconds = 3600;
};

struct Limits {
    size_t maxConnections = 200000;
    double wsMessagesPerSecond = 100;
    double wsBurst = 400;
    size_t wsQueueBytes = 1 << 20;
    int wsIdleSeconds = 60;  // closed after this long without traffic; pinged halfway
    int loginFailuresPerWindow = 10;       // per address
    int loginFailuresPerIpPerWindow = 50;  // per client IP
    int loginWindowSeconds = 15 * 60;
    int registrationsPerIpPerHour = 20;
    int feedbackPerIpPerHour = 30;
    int bookEntriesPerAccount = 1000;
    int turnPerIpPerHour = 120;
    int presenceIdsPerIp = 20000;   // per 6 s, all connections of one client address together
    int idsPerIpPerHour = 20;       // new client IDs issued to one client address
    int websocketsPerIp = 100;      // open rendezvous connections of one client address
    int hashThreads = 2;            // Argon2 runs here, apart from storage work
    int hashQueue = 64;             // Argon2 jobs waiting or running; more are answered 503
};

struct ServerConfig {
    std::string listenAddress = "0.0.0.0";
    uint16_t listenPort = 8443;
    std::string tlsCert;
    std::string tlsKey;
    std::string dataDir = "corvane-data";
    std::string databaseUrl;  // empty: SQLite file in dataDir
    std::string redisUrl;     // empty: single node
    bool redisInsecure = false;  // cluster mode with a Redis that has no password
    std::string redisCaFile;  // rediss://: trusted CAs; empty: the system's
    std::string nodeId;       // empty: random
    std::string publicUrl;    // base of links in mails
    std::string stunUrl = "stun:stun.l.google.com:19302";
    TurnConfig turn;
    std::string updateManifest;
    std::string updateDir;
    MailConfig mail;
    bool autoVerify = false;
    int threads = 2;
    int64_t tokenTtlSeconds = 30 * 24 * 3600;
    int64_t unverifiedTtlSeconds = 24 * 3600;  // unconfirmed accounts are removed after this
    // Client addresses or prefixes ("10.0.0.0/8"), comma-separated, that may read /metrics.
    std::string metricsAllow = "127.0.0.1,::1";
    Limits limits;
    // Behind a load balancer the client address comes from X-Forwarded-For,
    // trusted only when this is set.
    bool trustForwardedFor = false;
};

struct ParsedCommandLine {
    enum class Mode { Serve, LocalDeploy, Help, Error };
    Mode mode = Mode::Serve;
    ServerConfig config;
    std::string localDeployDir;
    std::string text;  // help text or error message
};

// Options from argv, then from CORVANE_* environment variables for options
// not given on the command line ("--turn-secret" <- CORVANE_TURN_SECRET).
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace corvane
