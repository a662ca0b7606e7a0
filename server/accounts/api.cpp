/*
 * Routes /api requests by path and HTTP method to coroutine handlers. Every storage call is
 * awaited on blocking_, and password hashing runs on hashing_ only after a place in it has been
 * entered. Throttles keyed by client address or by email limit registration, login, feedback and
 * relay credentials. Registration mails a link signed with linkSecret_ unless autoVerify is set,
 * and verify checks that link. Login stores the SHA-256 of a random token, which authenticate
 * later maps back to an account for the account routes. prepare must run before handle, because
 * linkSecret_ signs and checks every link.
 */
#include "server/accounts/api.h"

#include <chrono>

#include "server/accounts/bodies.h"
#include "server/accounts/confirmation.h"
#include "server/accounts/ice_servers.h"
#include "server/accounts/passwords.h"
#include "server/accounts/release_manifest.h"
#include "server/core/crypto.h"
#include "server/core/json.h"
#include "server/core/log.h"
#include "server/http/request_fields.h"

namespace corvane::accounts {

namespace {

// Seven days in seconds: 7 × 24 × 3600 = 604800, matching the validity stated in the mail.
constexpr int64_t kConfirmationLifetime = 7 * 24 * 3600;

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The body is dumped compact (indent -1) and without ASCII escaping, and invalid UTF-8 is replaced
// rather than thrown. The default body is {"ok":true}.
HttpResponse ok(Json body = Json{{"ok", true}}) { return jsonResponse(200, body.dump(-1, ' ', false, Json::error_handler_t::replace)); }

// The allow field carries the accepted methods with the 405 answer.
HttpResponse methodNotAllowed(const char* allow) {
    HttpResponse r = errorResponse(405, "method_not_allowed");
    r.allow = allow;
    return r;
}

// Wraps a fixed sentence in a minimal UTF-8 HTML page, for answers that a browser shows after a
// confirmation link is opened.
HttpResponse htmlPage(unsigned status, const std::string& text) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<!doctype html><meta charset=\"utf-8\"><title>Corvane</title><p>" + text + "</p>\n";
    return r;
}

}  // namespace

// Registration, feedback and relay throttles use one-hour windows (3600 s). Both login throttles
// share the configured login window but have separate failure limits.
Api::Api(const ServerConfig& config, Storage& storage, BlockingPool& blocking, BoundedPool& hashing)
    : config_(config),
      storage_(storage),
      blocking_(blocking),
      hashing_(hashing),
      mailer_(config.mail),
      loginByEmail_(config.limits.loginFailuresPerWindow, config.limits.loginWindowSeconds),
      loginByIp_(config.limits.loginFailuresPerIpPerWindow, config.limits.loginWindowSeconds),
      registerByIp_(config.limits.registrationsPerIpPerHour, 3600),
      feedbackByIp_(config.limits.feedbackPerIpPerHour, 3600),
      turnByIp_(config.limits.turnPerIpPerHour, 3600) {}

// The secret comes back from storage under a fixed name, with 32 fresh random bytes passed along.
// Missing mail settings only log a warning here; registerAccount refuses with 503 in the same
// case.
void Api::prepare() {
    linkSecret_ = storage_.sharedSecret("confirmation-link", randomBytes(32));
    if (!config_.autoVerify && !mailer_.configured()) {
        logWarn("no mail settings and no --auto-verify: registration is refused until one is given");
    }
}

// HEAD is accepted wherever GET is. A known path with the wrong method gets 405 with its Allow
// list, an unknown path falls through to 404, and any exception a handler throws is logged and
// becomes 500.
asio::awaitable<HttpResponse> Api::handle(const HttpRequest& request) {
    const std::string& p = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    try {
        if (p == "/api/version" || p == "/api/turn" || p == "/api/me" || p == "/api/book" || p == "/api/verify") {
            if (!get) {
                co_return methodNotAllowed("GET, HEAD");
            }
            if (p == "/api/version") co_return version();
            if (p == "/api/turn") co_return turn(request);
            if (p == "/api/me") co_return co_await forAccount(request, &Api::me);
            if (p == "/api/book") co_return co_await forAccount(request, &Api::bookList);
            // The only path left in this group is /api/verify.
            co_return co_await verify(request);
        }
        if (p == "/api/register" || p == "/api/login" || p == "/api/logout" || p == "/api/book/add" ||
            p == "/api/book/delete" || p == "/api/feedback") {
            if (!post) {
                co_return methodNotAllowed("POST");
            }
            if (p == "/api/register") co_return co_await registerAccount(request);
            if (p == "/api/login") co_return co_await login(request);
            if (p == "/api/logout") co_return co_await logout(request);
            if (p == "/api/book/add") co_return co_await forAccount(request, &Api::bookAdd);
            if (p == "/api/book/delete") co_return co_await forAccount(request, &Api::bookDelete);
            // The only path left in this group is /api/feedback.
            co_return co_await feedback(request);
        }
    } catch (const std::exception& e) {
        logError("request " + p + " failed: " + e.what());
        co_return errorResponse(500, "server_error");
    }
    co_return errorResponse(404, "not_found");
}

asio::awaitable<HttpResponse> Api::registerAccount(const HttpRequest& request) {
    const int64_t now = unixNow();
    // The address throttle is charged before the body is parsed, so malformed attempts count as
    // well. The checks then run cheapest first, and hashing comes last.
    if (!registerByIp_.reserve(addressKey(request.clientIp), now)) {
        co_return errorResponse(429, "throttled");
    }
    const auto credentials = parseCredentials(request.body);
    if (!credentials) {
        co_return errorResponse(400, "bad_request");
    }
    const auto email = normalizeEmail(credentials->email);
    if (!email) {
        co_return errorResponse(400, "bad_email");
    }
    // The minimum is measured by passwordLength, while the maximum, kMaxPasswordBytes, is counted
    // in bytes of the raw string.
    if (passwordLength(credentials->password) < kMinPasswordLength) {
        co_return errorResponse(400, "weak");
    }
    if (credentials->password.size() > kMaxPasswordBytes) {
        co_return errorResponse(400, "bad_request");
    }
    if (!config_.autoVerify && !mailer_.configured()) {
        co_return errorResponse(503, "mail_unavailable");
    }
    const bool verified = config_.autoVerify;
    // An empty place means the hashing pool is full. The request is then refused with 503 instead
    // of waiting.
    const auto place = hashing_.enter();
    if (!place) {
        co_return errorResponse(503, "busy");
    }
    const std::string hash = co_await hashing_.run([&] { return hashPassword(credentials->password); });
    // An unconfirmed account does not hold its address: whoever registers it
    // again replaces it, and only the mailbox's owner can confirm either.
    const auto userId = co_await blocking_.run([&] {
        auto created = storage_.createUser(*email, hash, verified, now);
        // The second create runs only when an unconfirmed account held the address and was
        // deleted. A confirmed account leaves created empty, which gives 409 "taken".
        if (!created && storage_.deleteUnverifiedUser(*email)) {
            created = storage_.createUser(*email, hash, verified, now);
        }
        return created;
    });
    if (!userId) {
        co_return errorResponse(409, "taken");
    }
    if (!verified) {
        std::string error;
        const bool sent = co_await blocking_.run([&] { return sendConfirmation(*email, *userId, error); });
        if (!sent) {
            // Without the mail the address could never be confirmed; free it.
            co_await blocking_.run([&] { storage_.deleteUser(*userId); });
            logWarn("confirmation mail not sent: " + error);
            co_return errorResponse(502, "mail_failed");
        }
    }
    logInfo("account created (user " + std::to_string(*userId) + ")");
    co_return ok();
}

bool Api::sendConfirmation(const std::string& email, int64_t userId, std::string& error) const {
    // The link names the account, not just the address: after a new
    // registration replaced an unconfirmed account, an older link confirms nothing.
    const std::string token =
        makeConfirmationToken(linkSecret_, email + '\n' + std::to_string(userId), unixNow() + kConfirmationLifetime);
    // publicUrl is prefixed exactly as it is, so a trailing slash would show up in the link as a
    // doubled slash.
    const std::string link = config_.publicUrl + "/api/verify?token=" + token;
    return mailer_.send(email, "Corvane: confirm your address",
                        "Open this link to confirm your Corvane account:\r\n\r\n" + link +
                            "\r\n\r\nThe link is valid for 7 days. If you did not register, ignore this mail.",
                        error);
}

asio::awaitable<HttpResponse> Api::verify(const HttpRequest& request) {
    const auto subject = checkConfirmationToken(linkSecret_, queryValue(request.query, "token"), unixNow());
    const auto newline = subject ? subject->rfind('\n') : std::string::npos;
    if (newline == std::string::npos) {
        co_return htmlPage(400, "This confirmation link is invalid or has expired.");
    }
    const std::string email = subject->substr(0, newline);
    const std::string userId = subject->substr(newline + 1);
    const bool found = co_await blocking_.run([&] {
        const auto user = storage_.findUserByEmail(email);
        // The id must still match. If a newer registration replaced the account, the user found
        // has a different id, so markVerified is never reached.
        return user && std::to_string(user->id) == userId && storage_.markVerified(email);
    });
    if (!found) {
        co_return htmlPage(400, "This confirmation link is invalid or has expired.");
    }
    co_return htmlPage(200, "Your address is confirmed. You can sign in to Corvane now.");
}

asio::awaitable<HttpResponse> Api::login(const HttpRequest& request) {
    const auto credentials = parseCredentials(request.body);
    if (!credentials) {
        co_return errorResponse(400, "bad_request");
    }
    const int64_t now = unixNow();
    // An invalid address is just an unknown one: the same answer, the same work.
    const std::string email = normalizeEmail(credentials->email).value_or(std::string());
    // Every invalid address maps to the same email key and so shares one throttle count.
    const std::string emailKey = "e:" + email;
    const std::string ipKey = addressKey(request.clientIp);
    // Each attempt is counted as a failure before the slow check and taken
    // back if it succeeds, so parallel guesses cannot all pass the throttle.
    if (!loginByIp_.reserve(ipKey, now)) {
        co_return errorResponse(429, "throttled");
    }
    if (!loginByEmail_.reserve(emailKey, now)) {
        loginByIp_.forgive(ipKey);
        co_return errorResponse(429, "throttled");
    }
    const auto place = hashing_.enter();
    if (!place) {
        loginByIp_.forgive(ipKey);
        loginByEmail_.forgive(emailKey);
        co_return errorResponse(503, "busy");
    }
    std::optional<UserRecord> found;
    // Storage is skipped for an invalid address, but the hashing step below still runs.
    if (!email.empty()) {
        found = co_await blocking_.run([&] { return storage_.findUserByEmail(email); });
    }
    // For an unknown account, verifyAgainstDummy still performs a password check and the result is
    // false.
    const bool matches = co_await hashing_.run([&] {
        const std::string& password = credentials->password;
        if (!found) {
            verifyAgainstDummy(password);
            return false;
        }
        return verifyPassword(found->passwordHash, password);
    });
    // A wrong password leaves both reserved failures counted.
    if (!matches) {
        co_return errorResponse(401, "bad_creds");
    }
    // A correct password is not counted as a failure, even for an unconfirmed account, which is
    // then refused with 403.
    loginByIp_.forgive(ipKey);
    loginByEmail_.forgive(emailKey);
    if (!found->verified) {
        co_return errorResponse(403, "not_verified");
    }
    // Only the email throttle is reset; the address throttle keeps its record.
    loginByEmail_.reset(emailKey);
    // The client receives the raw token, and only its SHA-256 hex is stored, expiring at now +
    // tokenTtlSeconds.
    const std::string token = base64UrlEncode(randomBytes(32));
    const std::string tokenHash = sha256Hex(token);
    const int64_t userId = found->id;
    co_await blocking_.run([&] { storage_.insertToken(tokenHash, userId, now + config_.tokenTtlSeconds); });
    co_return ok(Json{{"token", token}, {"email", found->email}});
}

asio::awaitable<HttpResponse> Api::logout(const HttpRequest& request) {
    const auto token = bearerToken(request.authorization);
    if (!token) {
        co_return errorResponse(401, "unauthorized");
    }
    const std::string tokenHash = sha256Hex(*token);
    // The storage result is not checked, so any well-formed bearer token gets ok.
    co_await blocking_.run([&] { storage_.deleteToken(tokenHash); });
    co_return ok();
}

asio::awaitable<std::optional<int64_t>> Api::authenticate(const HttpRequest& request) {
    const auto token = bearerToken(request.authorization);
    // Without a bearer token, the answer is nullopt and storage is not touched. Otherwise the
    // token's hash is looked up together with the current time.
    if (!token) {
        co_return std::nullopt;
    }
    const std::string tokenHash = sha256Hex(*token);
    co_return co_await blocking_.run([&] { return storage_.userForToken(tokenHash, unixNow()); });
}

asio::awaitable<HttpResponse> Api::forAccount(const HttpRequest& request, AccountRoute route) {
    const auto userId = co_await authenticate(request);
    if (!userId) {
        co_return errorResponse(401, "unauthorized");
    }
    co_return co_await (this->*route)(request, *userId);
}

asio::awaitable<HttpResponse> Api::me(const HttpRequest&, int64_t userId) {
    // An account that cannot be found by id is answered with 401, the same as a bad token.
    const auto user = co_await blocking_.run([&] { return storage_.findUserById(userId); });
    if (!user) {
        co_return errorResponse(401, "unauthorized");
    }
    co_return ok(Json{{"email", user->email}});
}

asio::awaitable<HttpResponse> Api::bookList(const HttpRequest&, int64_t userId) {
    const auto entries = co_await blocking_.run([&] { return storage_.listBook(userId); });
    Json hosts = Json::array();
    for (const auto& e : entries) {
        // Each entry is sent as an object with its storage id, device id and name.
        hosts.push_back({{"id", e.id}, {"deviceId", e.deviceId}, {"name", e.name}});
    }
    co_return ok(Json{{"hosts", hosts}});
}

asio::awaitable<HttpResponse> Api::bookAdd(const HttpRequest& request, int64_t userId) {
    const auto entry = parseBookAdd(request.body);
    if (!entry) {
        co_return errorResponse(400, "bad_request");
    }
    const auto id = co_await blocking_.run([&] {
        // The per-account limit is handed to storage, and an empty id is reported as 409
        // "book_full".
        return storage_.addBookEntry(userId, entry->deviceId, entry->name, config_.limits.bookEntriesPerAccount);
    });
    if (!id) {
        co_return errorResponse(409, "book_full");
    }
    co_return ok(Json{{"id", *id}});
}

asio::awaitable<HttpResponse> Api::bookDelete(const HttpRequest& request, int64_t userId) {
    const auto entryId = parseBookDelete(request.body);
    if (!entryId) {
        co_return errorResponse(400, "bad_request");
    }
    const bool removed =
        co_await blocking_.run([&] { return storage_.deleteBookEntry(userId, *entryId); });
    // When deleteBookEntry reports false, the answer is 404.
    co_return removed ? ok() : errorResponse(404, "not_found");
}

asio::awaitable<HttpResponse> Api::feedback(const HttpRequest& request) {
    const int64_t now = unixNow();
    const std::string ipKey = addressKey(request.clientIp);
    // Here blocked is checked first, and record is called only after the body parses, so malformed
    // reports do not count against the address.
    if (feedbackByIp_.blocked(ipKey, now)) {
        co_return errorResponse(429, "throttled");
    }
    const auto report = parseFeedback(request.body);
    if (!report) {
        co_return errorResponse(400, "bad_request");
    }
    feedbackByIp_.record(ipKey, now);
    // A report from a signed-out client, or one whose token has expired, is
    // still taken; it is just not tied to an account.
    const auto userId = co_await authenticate(request);
    co_await blocking_.run([&] { storage_.insertFeedback(userId, report->type, report->message, now); });
    co_return ok();
}

HttpResponse Api::version() const {
    // An empty manifest path is answered with 404. A manifest that fails to load is logged and
    // answered with 503.
    if (config_.updateManifest.empty()) {
        return errorResponse(404, "no_release");
    }
    std::string error;
    const auto record = loadRelease(config_.updateManifest, error);
    if (!record) {
        logWarn(error);
        return errorResponse(503, "no_release");
    }
    return ok(*record);
}

HttpResponse Api::turn(const HttpRequest& request) {
    const int64_t now = unixNow();
    // Credentials open the relay to anyone who holds them: hand out few.
    if (!turnByIp_.reserve(addressKey(request.clientIp), now)) {
        return errorResponse(429, "throttled");
    }
    // Six random bytes become 12 hex characters, which are passed to iceServers together with the
    // current time.
    return ok(iceServers(config_, now, hexEncode(randomBytes(6))));
}

}  // namespace corvane::accounts
