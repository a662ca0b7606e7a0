/*
 * Encrypts and decrypts TLS 1.3 application records for one connection, given the two generation-0
 * traffic secrets. create derives each direction's key and IV with HKDF-Expand-Label. seal and
 * sealCloseNotify frame content through protect; open splits received bytes into records, keeps an
 * incomplete tail, and passes each whole record to unprotect. Handshake records may only carry
 * KeyUpdate; onHandshake advances the read secret, and a requested update is sent by the next seal
 * before it advances the write secret. Each direction's key id lets the per-thread cipher contexts
 * skip rekeying when consecutive records use the same key.
 */
#include "server/tls/tls13_records.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <atomic>
#include <cstring>

namespace corvane {

namespace {

// Record header: content type, two legacy version bytes and a two-byte length.
constexpr size_t kHeader = 5;
// Length of the AEAD tag for all three suites.
constexpr size_t kTag = 16;
constexpr size_t kMaxPlain = 16384;
// Ciphertext may exceed the plaintext limit by the content type, padding
// and tag; more is record_overflow.
constexpr size_t kMaxCipher = kMaxPlain + 256;

constexpr uint8_t kApplicationData = 23;
constexpr uint8_t kAlert = 21;
constexpr uint8_t kHandshake = 22;
constexpr uint8_t kKeyUpdate = 24;
constexpr uint8_t kCloseNotify = 0;

// keyLength is the AEAD key size; secretLength is the digest size, which is also the length of
// each traffic secret.
struct SuiteParameters {
    const char* cipher;
    const char* digest;
    size_t keyLength;
    size_t secretLength;
};

SuiteParameters parameters(Tls13Records::Suite suite) {
    switch (suite) {
        case Tls13Records::Suite::Aes128GcmSha256:
            return {"AES-128-GCM", "SHA256", 16, 32};
        case Tls13Records::Suite::Aes256GcmSha384:
            return {"AES-256-GCM", "SHA384", 32, 48};
        case Tls13Records::Suite::Chacha20Poly1305Sha256:
            return {"ChaCha20-Poly1305", "SHA256", 32, 32};
    }
    // Reached only for a value outside the enum; a zero secretLength then makes create reject any
    // non-empty secret.
    return {"", "", 0, 0};
}

const EVP_CIPHER* cipherFor(Tls13Records::Suite suite) {
    // Fetched once: an implicit fetch on every keying is a provider lookup.
    static EVP_CIPHER* const ciphers[] = {
        EVP_CIPHER_fetch(nullptr, parameters(Tls13Records::Suite::Aes128GcmSha256).cipher, nullptr),
        EVP_CIPHER_fetch(nullptr, parameters(Tls13Records::Suite::Aes256GcmSha384).cipher, nullptr),
        EVP_CIPHER_fetch(nullptr, parameters(Tls13Records::Suite::Chacha20Poly1305Sha256).cipher, nullptr),
    };
    // The enum values are the IANA numbers 0x1301 to 0x1303, so subtracting 0x1301 gives indexes 0
    // to 2. An entry is null when the provider lacks that cipher.
    return ciphers[static_cast<uint16_t>(suite) - 0x1301];
}

// HKDF-Expand-Label with an empty context.
bool expandLabel(const char* digest, const uint8_t* secret, size_t secretLength, std::string_view label,
                 uint8_t* out, size_t outLength) {
    static EVP_KDF* const hkdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    // HkdfLabel: two-byte output length, a one-byte label length, "tls13 " plus the label, then a
    // zero-length context. For "key" with 16 bytes: 00 10 09 "tls13 key" 00, which is 13 bytes.
    std::string info;
    info.push_back(static_cast<char>(outLength >> 8));
    info.push_back(static_cast<char>(outLength & 0xff));
    info.push_back(static_cast<char>(6 + label.size()));
    info.append("tls13 ");
    info.append(label);
    info.push_back(0);
    EVP_KDF_CTX* ctx = hkdf ? EVP_KDF_CTX_new(hkdf) : nullptr;
    if (!ctx) {
        return false;
    }
    // Expand-only, because a traffic secret is already a pseudorandom key.
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(secret), secretLength),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = EVP_KDF_derive(ctx, out, outLength, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

// Starts at 1 so that 0 can mean that a cipher context holds no key.
std::atomic<uint64_t> nextKeyId{1};

// A cipher context of this thread, keyed for one direction of one
// connection at a time.
struct ThreadCipher {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    uint64_t keyId = 0;
    ThreadCipher() = default;
    ~ThreadCipher() { EVP_CIPHER_CTX_free(ctx); }
    ThreadCipher(const ThreadCipher&) = delete;
    ThreadCipher& operator=(const ThreadCipher&) = delete;

    // Ready for the record numbered `sequence` under `key`.
    bool start(const EVP_CIPHER* cipher, uint64_t id, const uint8_t* key, const std::array<uint8_t, 12>& iv,
               uint64_t sequence, int encrypt) {
        if (!ctx) {
            return false;
        }
        // Per-record nonce: the sequence, big-endian, is XORed into the last 8 IV bytes. For
        // sequence 0x0102, iv[10] is XORed with 0x01 and iv[11] with 0x02.
        std::array<uint8_t, 12> nonce = iv;
        for (int i = 0; i < 8; ++i) {
            nonce[11 - i] ^= static_cast<uint8_t>(sequence >> (8 * i));
        }
        // The context already holds this key, so only the nonce is reset and the key schedule is
        // skipped.
        if (keyId == id) {
            return EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce.data(), encrypt, nullptr) == 1;
        }
        // Cleared first so that a failed init does not leave the context claiming the previous
        // key.
        keyId = 0;
        if (EVP_CipherInit_ex2(ctx, cipher, key, nonce.data(), encrypt, nullptr) != 1) {
            return false;
        }
        keyId = id;
        return true;
    }
};

// Separate contexts for sealing and opening, so alternating reads and writes on one connection do
// not rekey on each record.
ThreadCipher& sealer() {
    static thread_local ThreadCipher c;
    return c;
}

ThreadCipher& opener() {
    static thread_local ThreadCipher c;
    return c;
}

}  // namespace

std::optional<Tls13Records::Suite> Tls13Records::suite(uint16_t ianaId) {
    switch (ianaId) {
        case 0x1301:
        case 0x1302:
        case 0x1303:
            return static_cast<Suite>(ianaId);
        default:
            return std::nullopt;
    }
}

// Each secret must be exactly the digest length: 32 bytes for the SHA-256 suites and 48 for
// SHA-384.
std::unique_ptr<Tls13Records> Tls13Records::create(Suite suite, std::string_view readSecret,
                                                   std::string_view writeSecret) {
    const SuiteParameters p = parameters(suite);
    if (!cipherFor(suite) || readSecret.size() != p.secretLength || writeSecret.size() != p.secretLength) {
        return nullptr;
    }
    // Constructed with new because the constructor is private.
    std::unique_ptr<Tls13Records> records(new Tls13Records(suite));
    std::memcpy(records->read_.secret.data(), readSecret.data(), readSecret.size());
    std::memcpy(records->write_.secret.data(), writeSecret.data(), writeSecret.size());
    if (!records->install(records->read_) || !records->install(records->write_)) {
        return nullptr;
    }
    return records;
}

// Wipes secrets, keys and IVs before the memory is released.
Tls13Records::~Tls13Records() {
    OPENSSL_cleanse(&read_, sizeof read_);
    OPENSSL_cleanse(&write_, sizeof write_);
}

bool Tls13Records::install(Direction& d) {
    const SuiteParameters p = parameters(suite_);
    d.sequence = 0;
    // A new id makes every thread's context holding the old key rekey on its next use.
    d.keyId = nextKeyId.fetch_add(1, std::memory_order_relaxed);
    return expandLabel(p.digest, d.secret.data(), p.secretLength, "key", d.key.data(), p.keyLength) &&
           expandLabel(p.digest, d.secret.data(), p.secretLength, "iv", d.iv.data(), d.iv.size());
}

bool Tls13Records::update(Direction& d) {
    const SuiteParameters p = parameters(suite_);
    std::array<uint8_t, 48> next{};
    // `next` is sized for the largest secret; only secretLength bytes are derived and used.
    const bool ok = expandLabel(p.digest, d.secret.data(), p.secretLength, "traffic upd", next.data(), p.secretLength);
    d.secret = next;
    OPENSSL_cleanse(next.data(), next.size());
    return ok && install(d);
}

// Writes one record: a header with outer type 23 and legacy version 0x0303, then the encrypted
// content, the real type byte and the tag, with no padding. For 100 content bytes the length is
// 100+1+16=117.
bool Tls13Records::protect(uint8_t type, std::string_view content, std::string& out) {
    // 2^64 records under one key cannot happen; a wrapped nonce must not either.
    if (write_.sequence == UINT64_MAX) {
        return false;
    }
    const size_t length = content.size() + 1 + kTag;
    const uint8_t header[kHeader] = {kApplicationData, 0x03, 0x03, static_cast<uint8_t>(length >> 8),
                                     static_cast<uint8_t>(length & 0xff)};
    ThreadCipher& c = sealer();
    if (!c.start(cipherFor(suite_), write_.keyId, write_.key.data(), write_.iv, write_.sequence, 1)) {
        return false;
    }
    // The output is appended in place; `at` lets a failure truncate it back.
    const size_t at = out.size();
    out.append(reinterpret_cast<const char*>(header), kHeader);
    out.resize(at + kHeader + length);
    auto* body = reinterpret_cast<uint8_t*>(out.data() + at + kHeader);
    int n = 0;
    // The header is passed with a null output as additional authenticated data. These AEADs
    // produce ciphertext of the same length as the plaintext, so the type byte and tag land at the
    // offsets used here.
    const bool ok =
        EVP_EncryptUpdate(c.ctx, nullptr, &n, header, kHeader) == 1 &&
        EVP_EncryptUpdate(c.ctx, body, &n, reinterpret_cast<const uint8_t*>(content.data()),
                          static_cast<int>(content.size())) == 1 &&
        EVP_EncryptUpdate(c.ctx, body + content.size(), &n, &type, 1) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, body + content.size() + 1, &n) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_GET_TAG, kTag, body + content.size() + 1) == 1;
    if (!ok) {
        out.resize(at);
        // The context is left in an unknown state, so it is forced to rekey on its next use.
        c.keyId = 0;
        return false;
    }
    ++write_.sequence;
    return true;
}

bool Tls13Records::seal(std::string_view plain, std::string& out) {
    // The owed KeyUpdate is sealed under the old key first; only then is the write key advanced,
    // so the peer switches keys at the same record.
    if (updateOwed_) {
        static constexpr char kUpdateNotRequested[] = {kKeyUpdate, 0, 0, 1, 0};
        if (!protect(kHandshake, std::string_view(kUpdateNotRequested, sizeof kUpdateNotRequested), out) ||
            !update(write_)) {
            return false;
        }
        updateOwed_ = false;
    }
    // Reserves room for each record's 22 bytes of overhead: 40000 bytes give 3 records, so 40066
    // bytes.
    out.reserve(out.size() + plain.size() + (plain.size() / kMaxPlain + 1) * (kHeader + 1 + kTag));
    while (!plain.empty()) {
        const std::string_view chunk = plain.substr(0, kMaxPlain);
        if (!protect(kApplicationData, chunk, out)) {
            return false;
        }
        plain.remove_prefix(chunk.size());
    }
    return true;
}

// An alert of level 1 (warning) with description close_notify.
bool Tls13Records::sealCloseNotify(std::string& out) {
    static constexpr char kWarningCloseNotify[] = {1, kCloseNotify};
    return protect(kAlert, std::string_view(kWarningCloseNotify, sizeof kWarningCloseNotify), out);
}

Tls13Records::Open Tls13Records::open(std::string_view received, std::string& plain) {
    // Once Closed or Failed has been returned, every later call fails.
    if (ended_) {
        return Open::Failed;
    }
    // With a tail buffered, new bytes join it; otherwise records are parsed straight from
    // `received` without a copy.
    if (!partial_.empty()) {
        partial_.append(received);
        received = partial_;
    }
    size_t pos = 0;
    Open result = Open::Ok;
    while (received.size() - pos >= kHeader) {
        const auto* header = reinterpret_cast<const uint8_t*>(received.data() + pos);
        const size_t length = (size_t{header[3]} << 8) | header[4];
        // A valid length runs from 17 bytes (type byte plus tag) to 16640.
        if (header[0] != kApplicationData || length > kMaxCipher || length < 1 + kTag) {
            result = Open::Failed;
            break;
        }
        if (received.size() - pos < kHeader + length) {
            break;
        }
        result = unprotect(received.substr(pos, kHeader + length), plain);
        pos += kHeader + length;
        if (result != Open::Ok) {
            break;
        }
    }
    // Records opened before the end keep their plaintext in `plain`; buffered bytes are dropped.
    if (result != Open::Ok) {
        ended_ = true;
        std::string().swap(partial_);
        return result;
    }
    // For example, 30 received bytes holding a 22-byte record leave 8 bytes for the next call.
    if (received.data() == partial_.data()) {
        partial_.erase(0, pos);
    } else {
        partial_.assign(received.substr(pos));
    }
    if (partial_.empty()) {
        // Nothing kept while idle.
        std::string().swap(partial_);
    }
    return Open::Ok;
}

Tls13Records::Open Tls13Records::unprotect(std::string_view record, std::string& plain) {
    if (read_.sequence == UINT64_MAX) {
        return Open::Failed;
    }
    const auto* header = reinterpret_cast<const uint8_t*>(record.data());
    // open guarantees at least 17 bytes after the header, so this is at least 1. A length of 117
    // gives 101.
    const size_t cipherLength = record.size() - kHeader - kTag;
    const auto* cipherText = header + kHeader;
    ThreadCipher& c = opener();
    if (!c.start(cipherFor(suite_), read_.keyId, read_.key.data(), read_.iv, read_.sequence, 0)) {
        return Open::Failed;
    }
    const size_t at = plain.size();
    plain.resize(at + cipherLength);
    auto* inner = reinterpret_cast<uint8_t*>(plain.data() + at);
    int n = 0;
    // The tag must be set before the final call, which verifies it.
    const bool ok = EVP_DecryptUpdate(c.ctx, nullptr, &n, header, kHeader) == 1 &&
                    EVP_DecryptUpdate(c.ctx, inner, &n, cipherText, static_cast<int>(cipherLength)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, kTag,
                                        const_cast<uint8_t*>(cipherText + cipherLength)) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, inner + cipherLength, &n) == 1;
    if (!ok) {
        plain.resize(at);
        c.keyId = 0;
        return Open::Failed;
    }
    // The sequence advances as soon as the record authenticates, even if its content is then
    // rejected.
    ++read_.sequence;
    // The inner plaintext: content, its type, then zero padding.
    size_t end = cipherLength;
    while (end > 0 && inner[end - 1] == 0) {
        --end;
    }
    // All zeros means no content type was present; inner content longer than 16384 bytes is an
    // overflow.
    if (end == 0 || end - 1 > kMaxPlain) {
        plain.resize(at);
        return Open::Failed;
    }
    const uint8_t type = inner[end - 1];
    if (type == kApplicationData) {
        plain.resize(at + end - 1);
        return Open::Ok;
    }
    // Non-application content is copied out and removed, so only application data stays in
    // `plain`.
    const std::string content(plain, at, end - 1);
    plain.resize(at);
    if (type == kHandshake) {
        return onHandshake(content);
    }
    if (type == kAlert && content.size() == 2 && content[1] == kCloseNotify) {
        return Open::Closed;
    }
    return Open::Failed;
}

Tls13Records::Open Tls13Records::onHandshake(std::string_view messages) {
    // After the handshake a client may only send KeyUpdate (no certificate
    // was asked for); each in one record, whole.
    if (messages.empty()) {
        return Open::Failed;
    }
    while (!messages.empty()) {
        // Each message is exactly 5 bytes: type KeyUpdate, a three-byte length of 1, and a request
        // byte that must be 0 or 1.
        if (messages.size() < 5 || static_cast<uint8_t>(messages[0]) != kKeyUpdate || messages[1] != 0 ||
            messages[2] != 0 || messages[3] != 1) {
            return Open::Failed;
        }
        const auto request = static_cast<uint8_t>(messages[4]);
        // The read key advances once per message, so the next record is opened with the new
        // generation.
        if (request > 1 || !update(read_)) {
            return Open::Failed;
        }
        // Several requests while we were silent are answered by one update.
        updateOwed_ = updateOwed_ || request == 1;
        messages.remove_prefix(5);
    }
    return Open::Ok;
}

}  // namespace corvane
