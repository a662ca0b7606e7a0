/*
 * Reads the server's settings from the command line, then from CORVANE_* environment variables,
 * into a ServerConfig. It then checks rules that span options and reports the outcome as a
 * ParsedCommandLine, whose mode tells the caller to serve, run local-deploy, print help or show an
 * error. Most options write straight into config fields when notify runs; "listen" is read back
 * from the variables map and split by splitListen. Every exception raised while parsing or
 * checking ends as Mode::Error with its message.
 */
#include "server/core/config.h"

#include <boost/program_options.hpp>

#include <sstream>

#include "server/cluster/redis_url.h"
#include "server/core/address_set.h"

namespace corvane {

namespace po = boost::program_options;

namespace {

// Options bind by pointer into c, so c must outlive the returned description and its notify. Each
// default_value repeats the field's own initializer, so the help text shows the struct's defaults.
po::options_description serverOptions(ServerConfig& c) {
    po::options_description d("corvane-server options (each also as CORVANE_<NAME> in the environment)");
    auto& l = c.limits;
    d.add_options()
        ("help", "show this text")
        ("listen", po::value<std::string>()->default_value("0.0.0.0:8443"), "address:port to listen on (port 0: any free port)")
        ("tls-cert", po::value(&c.tlsCert), "TLS certificate chain file (PEM)")
        ("tls-key", po::value(&c.tlsKey), "TLS private key file (PEM)")
        ("data-dir", po::value(&c.dataDir)->default_value(c.dataDir), "folder for the SQLite database")
        ("database", po::value(&c.databaseUrl), "postgresql://... URL or a SQLite file (default: DATA-DIR/corvane.db)")
        ("redis", po::value(&c.redisUrl), "redis://[:password@]host:port, or rediss:// for TLS, for cluster mode")
        ("redis-ca", po::value(&c.redisCaFile), "CA certificates (PEM) that Redis's TLS certificate must chain to (default: the system's)")
        ("redis-insecure", po::bool_switch(&c.redisInsecure), "allow a Redis without password (only on a private network)")
        ("node-id", po::value(&c.nodeId), "this node's name in cluster mode (default: random)")
        ("public-url", po::value(&c.publicUrl), "https://host[:port] as clients reach this server")
        ("stun-url", po::value(&c.stunUrl)->default_value(c.stunUrl), "STUN entry of /api/turn when no TURN host is set")
        ("turn-host", po::value(&c.turn.host), "TURN host (coturn with use-auth-secret)")
        ("turn-secret", po::value(&c.turn.secret), "coturn static-auth-secret")
        ("turn-port", po::value(&c.turn.port)->default_value(c.turn.port), "TURN UDP/TCP port")
        ("turn-tls-port", po::value(&c.turn.tlsPort)->default_value(c.turn.tlsPort), "TURN over TLS port (0: none)")
        ("turn-ttl", po::value(&c.turn.ttlSeconds)->default_value(c.turn.ttlSeconds), "lifetime of TURN credentials, seconds")
        ("update-manifest", po::value(&c.updateManifest), "JSON file with the current release (version, url, sig)")
        ("update-dir", po::value(&c.updateDir), "folder whose archives are served under /updates/")
        ("smtp-url", po::value(&c.mail.smtpUrl), "smtps://host:465 or smtp://host:587 for confirmation mails")
        ("smtp-user", po::value(&c.mail.user), "SMTP user")
        ("smtp-password", po::value(&c.mail.password), "SMTP password (prefer the environment)")
        ("mail-from", po::value(&c.mail.from), "sender address of confirmation mails")
        ("auto-verify", po::bool_switch(&c.autoVerify), "accounts need no e-mail confirmation (private deployments)")
        ("threads", po::value(&c.threads)->default_value(c.threads), "network threads")
        ("token-ttl", po::value(&c.tokenTtlSeconds)->default_value(c.tokenTtlSeconds), "lifetime of sign-in tokens, seconds")
        ("trust-forwarded-for", po::bool_switch(&c.trustForwardedFor), "take the client address from X-Forwarded-For (behind a proxy)")
        ("max-connections", po::value(&l.maxConnections)->default_value(l.maxConnections), "open connections at most")
        ("ws-rate", po::value(&l.wsMessagesPerSecond)->default_value(l.wsMessagesPerSecond), "messages per second per WebSocket")
        ("ws-burst", po::value(&l.wsBurst)->default_value(l.wsBurst), "message burst per WebSocket")
        ("ws-queue-bytes", po::value(&l.wsQueueBytes)->default_value(l.wsQueueBytes), "unsent bytes per WebSocket before messages are dropped")
        ("ws-idle", po::value(&l.wsIdleSeconds)->default_value(l.wsIdleSeconds), "seconds without traffic before a WebSocket is closed; a ping goes out halfway")
        ("login-limit", po::value(&l.loginFailuresPerWindow)->default_value(l.loginFailuresPerWindow), "failed logins per address per window")
        ("login-ip-limit", po::value(&l.loginFailuresPerIpPerWindow)->default_value(l.loginFailuresPerIpPerWindow), "failed logins per client IP per window")
        ("login-window", po::value(&l.loginWindowSeconds)->default_value(l.loginWindowSeconds), "login throttling window, seconds")
        ("register-limit", po::value(&l.registrationsPerIpPerHour)->default_value(l.registrationsPerIpPerHour), "registrations per client IP per hour")
        ("feedback-limit", po::value(&l.feedbackPerIpPerHour)->default_value(l.feedbackPerIpPerHour), "feedback reports per client IP per hour")
        ("book-limit", po::value(&l.bookEntriesPerAccount)->default_value(l.bookEntriesPerAccount), "address-book entries per account")
        ("turn-limit", po::value(&l.turnPerIpPerHour)->default_value(l.turnPerIpPerHour), "/api/turn requests per client IP per hour")
        ("presence-ip-limit", po::value(&l.presenceIdsPerIp)->default_value(l.presenceIdsPerIp), "IDs looked up by presence queries per client IP per 6 seconds")
        ("id-limit", po::value(&l.idsPerIpPerHour)->default_value(l.idsPerIpPerHour), "new client IDs issued per client IP per hour")
        ("ws-ip-limit", po::value(&l.websocketsPerIp)->default_value(l.websocketsPerIp), "open rendezvous connections per client IP")
        ("hash-threads", po::value(&l.hashThreads)->default_value(l.hashThreads), "threads for password hashing")
        ("hash-queue", po::value(&l.hashQueue)->default_value(l.hashQueue), "password hashes waiting or running before logins are answered 503")
        ("unverified-ttl", po::value(&c.unverifiedTtlSeconds)->default_value(c.unverifiedTtlSeconds), "seconds before an unconfirmed account is removed")
        ("metrics-allow", po::value(&c.metricsAllow)->default_value(c.metricsAllow), "client addresses or prefixes (a.b.c.d/n), comma-separated, that may read /metrics");
    return d;
}

// Splits at the last colon so "[::1]:8443" works: host "[::1]" loses its brackets and becomes
// "::1". A leading colon (":8443") is refused, and port 0 is allowed.
bool splitListen(const std::string& text, ServerConfig& c) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string host = text.substr(0, colon);
    // size > 2 leaves "[]" as it is instead of making an empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    try {
        size_t used = 0;
        const int port = std::stoi(text.substr(colon + 1), &used);
        // used must cover the whole remainder, so "8443x" stops at 4 of 5 characters and is
        // refused. stoi throws on empty, non-numeric or out-of-int text, and that lands in the
        // catch below.
        if (used != text.size() - colon - 1 || port < 0 || port > 65535) {
            return false;
        }
        c.listenAddress = host;
        // listenAddress and listenPort change only once the port is valid.
        c.listenPort = static_cast<uint16_t>(port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine out;
    // local-deploy must be the first argument and take exactly one folder not starting with '-'.
    // It skips option parsing, so no TLS files are needed.
    if (argc >= 2 && std::string(argv[1]) == "local-deploy") {
        if (argc != 3 || std::string(argv[2]).starts_with("-")) {
            out.mode = ParsedCommandLine::Mode::Error;
            out.text = "usage: corvane-server local-deploy FOLDER";
            return out;
        }
        out.mode = ParsedCommandLine::Mode::LocalDeploy;
        out.localDeployDir = argv[2];
        return out;
    }
    // Binding to out.config makes parsed values land directly in the result.
    auto options = serverOptions(out.config);
    try {
        po::variables_map vm;
        // The command line is stored first. po::store leaves a value already stored from a
        // non-default source unchanged, so an option given on the command line wins over its
        // environment variable.
        po::store(po::parse_command_line(argc, argv, options), vm);
        po::store(po::parse_environment(options,
                                        [&](const std::string& env) -> std::string {
                                            if (!env.starts_with("CORVANE_")) {
                                                return {};
                                            }
                                            std::string name = env.substr(8);
                                            for (char& ch : name) {
                                                ch = ch == '_' ? '-' : static_cast<char>(std::tolower(ch));
                                            }
                                            return options.find_nothrow(name, false) ? name : std::string();
                                        }),
                  vm);
        // notify writes the stored values into the bound config fields; the checks below read
        // those fields, so they must come after it.
        po::notify(vm);
        // Help returns before any check, so it works without --tls-cert or --tls-key.
        if (vm.count("help")) {
            std::ostringstream text;
            text << "usage: corvane-server [options]\n       corvane-server local-deploy FOLDER\n\n" << options;
            out.mode = ParsedCommandLine::Mode::Help;
            out.text = text.str();
            return out;
        }
        // --listen always has a value through its default, so this lookup cannot miss.
        if (!splitListen(vm["listen"].as<std::string>(), out.config)) {
            throw std::runtime_error("--listen wants address:port");
        }
        // Both TLS files are needed to serve; the message points to local-deploy, which runs
        // without them.
        if (out.config.tlsCert.empty() || out.config.tlsKey.empty()) {
            throw std::runtime_error("--tls-cert and --tls-key are required (see: corvane-server local-deploy)");
        }
        if (!out.config.turn.host.empty() && out.config.turn.secret.empty()) {
            throw std::runtime_error("--turn-host needs --turn-secret");
        }
        // threads below 1, and a ws-rate or token-ttl of zero or less, are refused; ws-burst and
        // the other limits are not checked here.
        if (out.config.threads < 1 || out.config.limits.wsMessagesPerSecond <= 0 || out.config.tokenTtlSeconds <= 0) {
            throw std::runtime_error("--threads, --ws-rate and --token-ttl must be positive");
        }
        if (out.config.limits.hashThreads < 1 || out.config.limits.hashQueue < 1) {
            throw std::runtime_error("--hash-threads and --hash-queue must be positive");
        }
        if (!out.config.redisUrl.empty()) {
            const auto redis = cluster::parseRedisUrl(out.config.redisUrl);
            if (!redis) {
                throw std::runtime_error("--redis wants redis://[[user]:password@]host[:port] or rediss://...");
            }
            if (redis->password.empty() && !out.config.redisInsecure) {
                // Whoever reaches that Redis could route every client's messages.
                throw std::runtime_error("--redis needs a password (redis://:password@host:port) or --redis-insecure");
            }
        }
        // Parsed only to validate and then discarded; an empty or comma-only list passes as an
        // empty set.
        if (!AddressSet::parse(out.config.metricsAllow)) {
            throw std::runtime_error("--metrics-allow wants addresses or prefixes like 10.0.0.0/8, comma-separated");
        }
    } catch (const std::exception& e) {
        out.mode = ParsedCommandLine::Mode::Error;
        out.text = e.what();
    }
    return out;
}

}  // namespace corvane
