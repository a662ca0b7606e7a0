// The one desktop session a test's watchdog serves (a private Xvfb).
#pragma once

#include "service/watchdog.h"

#include <optional>

namespace corvane::test {

class FixedSession final : public SessionProvider {
public:
    explicit FixedSession(ActiveSession session) : session_(std::move(session)) {}
    std::optional<ActiveSession> activeSession() override { return session_; }

private:
    const ActiveSession session_;
};

}  // namespace corvane::test
