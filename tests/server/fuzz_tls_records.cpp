// Fuzz target: bytes received after the TLS 1.3 hand-over, in two pieces so
// that records also end up split between receives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/tls/tls13_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const std::string secret(32, '\x5a');
    auto records = Tls13Records::create(Tls13Records::Suite::Aes128GcmSha256, secret, secret);
    if (!records) {
        __builtin_trap();
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = size ? data[0] % (size + 1) : 0;
    std::string plain;
    if (records->open(bytes.substr(0, cut), plain) == Tls13Records::Open::Ok) {
        records->open(bytes.substr(cut), plain);
    }
    // Nothing but whole records' contents comes out.
    if (plain.size() > size) {
        __builtin_trap();
    }
    std::string out;
    records->seal(plain, out);
    return 0;
}
