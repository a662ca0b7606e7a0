#pragma once

#include <string>

#include "server/core/config.h"

namespace corvane::accounts {

// Sends plain-text mail over SMTP with TLS (libcurl). Blocking.
class Mailer {
public:
    explicit Mailer(MailConfig config) : config_(std::move(config)) {}

    bool configured() const { return config_.configured(); }
    // False on any failure; `error` says why (never the message text, which
    // may hold a confirmation link).
    bool send(const std::string& to, const std::string& subject, const std::string& body, std::string& error) const;

private:
    MailConfig config_;
};

}  // namespace corvane::accounts
