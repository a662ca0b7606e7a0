// Fuzz target: the JSON bodies of /api and the confirmation-link token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/accounts/bodies.h"
#include "server/accounts/confirmation.h"

// Feeds one input to each /api body parser and to the confirmation-token check. Email
// normalisation and password length run only on input that parses as credentials. libFuzzer
// expects 0 returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane::accounts;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto credentials = parseCredentials(text)) {
        (void)normalizeEmail(credentials->email);
        (void)passwordLength(credentials->password);
    }
    (void)parseBookAdd(text);
    (void)parseBookDelete(text);
    (void)parseFeedback(text);
    (void)checkConfirmationToken("secret", text, 0);
    return 0;
}
