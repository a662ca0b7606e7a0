#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Record protection of an established TLS 1.3 connection, taken over from
// OpenSSL once the handshake is done: application data, alerts and
// KeyUpdate. OpenSSL's connection object costs about 14 KiB for as long as
// the connection lives; this holds the two traffic secrets and their keys,
// about 250 bytes, which is what lets a server keep hundreds of thousands of
// idle connections. Cipher contexts belong to the thread and are keyed
// again only when another connection's record comes in between.
//
// Not thread-safe; any thread, one at a time.
class Tls13Records {
public:
    // The TLS 1.3 suites OpenSSL offers by default, by IANA number.
    enum class Suite : uint16_t { Aes128GcmSha256 = 0x1301, Aes256GcmSha384 = 0x1302, Chacha20Poly1305Sha256 = 0x1303 };
    static std::optional<Suite> suite(uint16_t ianaId);

    // `readSecret` and `writeSecret`: the client's and the server's
    // application traffic secrets of generation 0, with no record protected
    // under either yet. Null when they do not fit the suite.
    static std::unique_ptr<Tls13Records> create(Suite suite, std::string_view readSecret, std::string_view writeSecret);
    ~Tls13Records();
    Tls13Records(const Tls13Records&) = delete;
    Tls13Records& operator=(const Tls13Records&) = delete;

    enum class Open { Ok, Closed, Failed };
    // Takes received bytes: the application data of every whole record is
    // appended to `plain`, an incomplete record is kept for the next call.
    // Closed: the peer sent close_notify. Failed: a record that does not
    // authenticate, is too long or is not allowed after the handshake, or
    // another alert. Nothing is read after either.
    Open open(std::string_view received, std::string& plain);
    // Appends `plain` as application data records to `out`, after the
    // KeyUpdate the peer asked for, if any. False only when encryption failed.
    bool seal(std::string_view plain, std::string& out);
    // Appends the close_notify alert to `out`.
    bool sealCloseNotify(std::string& out);

private:
    struct Direction {
        std::array<uint8_t, 48> secret{};
        std::array<uint8_t, 32> key{};
        std::array<uint8_t, 12> iv{};
        uint64_t sequence = 0;
        uint64_t keyId = 0;  // names the key for the thread's cipher contexts
    };

    explicit Tls13Records(Suite suite) : suite_(suite) {}
    // Key and IV from the direction's secret; the sequence starts again.
    bool install(Direction& d);
    // The next generation of the direction's secret (KeyUpdate).
    bool update(Direction& d);
    bool protect(uint8_t type, std::string_view content, std::string& out);
    Open unprotect(std::string_view record, std::string& plain);
    Open onHandshake(std::string_view messages);

    Suite suite_;
    Direction read_;
    Direction write_;
    std::string partial_;      // an incomplete received record
    bool updateOwed_ = false;  // the peer asked for our KeyUpdate
    bool ended_ = false;
};

}  // namespace corvane
