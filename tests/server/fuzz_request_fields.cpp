// Fuzz target: what the server reads from request header lines and query
// strings: the bearer token and a query value (the confirmation link's
// token, which is then checked).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/accounts/confirmation.h"
#include "server/http/request_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto token = corvane::bearerToken(text); token && token->empty()) {
        __builtin_trap();  // an empty token must never pass as one
    }
    const std::string value = corvane::queryValue(text, "token");
    if (value.size() > text.size()) {
        __builtin_trap();  // decoding only ever shortens
    }
    (void)corvane::accounts::checkConfirmationToken("secret", value, 0);
    return 0;
}
