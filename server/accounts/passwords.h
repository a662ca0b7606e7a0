#pragma once

#include <string>
#include <string_view>

namespace corvane::accounts {

// Argon2id (libsodium's interactive limits: 2 passes, 64 MiB). Slow on
// purpose: call from the blocking pool.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);
// Spends the time of one verification, so an unknown address answers as
// slowly as a wrong password.
void verifyAgainstDummy(std::string_view password);

}  // namespace corvane::accounts
