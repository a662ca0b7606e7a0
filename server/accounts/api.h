#pragma once

#include "server/core/net.h"

#include <optional>
#include <string>

#include "server/accounts/mailer.h"
#include "server/accounts/throttle.h"
#include "server/core/blocking_pool.h"
#include "server/core/bounded_pool.h"
#include "server/core/config.h"
#include "server/http/http_types.h"
#include "server/storage/storage.h"

namespace corvane::accounts {

// The REST interface under /api: accounts, address book, feedback, the
// release record and the ICE server list.
class Api {
public:
    // Password hashing runs on `hashing`, every storage call on `blocking`.
    Api(const ServerConfig& config, Storage& storage, BlockingPool& blocking, BoundedPool& hashing);

    // Loads the server-wide link secret; blocking, call once at start.
    void prepare();
    // Answers a request whose path starts with "/api/".
    asio::awaitable<HttpResponse> handle(const HttpRequest& request);

private:
    asio::awaitable<HttpResponse> registerAccount(const HttpRequest& request);
    asio::awaitable<HttpResponse> login(const HttpRequest& request);
    asio::awaitable<HttpResponse> logout(const HttpRequest& request);
    // The routes of a signed-in account, reached through forAccount.
    using AccountRoute = asio::awaitable<HttpResponse> (Api::*)(const HttpRequest& request, int64_t userId);
    asio::awaitable<HttpResponse> me(const HttpRequest& request, int64_t userId);
    asio::awaitable<HttpResponse> bookList(const HttpRequest& request, int64_t userId);
    asio::awaitable<HttpResponse> bookAdd(const HttpRequest& request, int64_t userId);
    asio::awaitable<HttpResponse> bookDelete(const HttpRequest& request, int64_t userId);
    asio::awaitable<HttpResponse> feedback(const HttpRequest& request);
    asio::awaitable<HttpResponse> verify(const HttpRequest& request);
    HttpResponse version() const;
    HttpResponse turn(const HttpRequest& request);

    // The account of a valid, unexpired bearer token.
    asio::awaitable<std::optional<int64_t>> authenticate(const HttpRequest& request);
    // Runs the route for the request's account; 401 without a valid token.
    asio::awaitable<HttpResponse> forAccount(const HttpRequest& request, AccountRoute route);
    bool sendConfirmation(const std::string& email, int64_t userId, std::string& error) const;

    const ServerConfig& config_;
    Storage& storage_;
    BlockingPool& blocking_;
    BoundedPool& hashing_;
    Mailer mailer_;
    std::string linkSecret_;
    Throttle loginByEmail_;
    Throttle loginByIp_;
    Throttle registerByIp_;
    Throttle feedbackByIp_;
    Throttle turnByIp_;
};

}  // namespace corvane::accounts
