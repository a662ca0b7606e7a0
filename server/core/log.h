#pragma once

#include <string_view>

namespace corvane {

// One line on stderr with a UTC timestamp; safe from any thread. Callers never
// pass secrets (passwords, tokens, device keys, confirmation links).
void logInfo(std::string_view text);
void logWarn(std::string_view text);
void logError(std::string_view text);

}  // namespace corvane
