#include "server/tls/local_deploy.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// These deleters let unique_ptr free OpenSSL objects and close files on every early return, so no
// failure path needs its own cleanup.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using File = std::unique_ptr<FILE, FileClose>;

// Null when generation fails; callers check the key before passing it to makeCert.
Pkey newKey() { return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// The issuer is set in the context so that "keyid:always" can copy the signer's subject key
// identifier. The extension is freed on both paths because X509_add_ext stores its own copy.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) {
        return false;
    }
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `subjectKey`, signed by `issuerKey` (self-signed when
// `issuer` is null).
Cert makeCert(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long days, bool ca) {
    Cert cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    // The value 2 means X.509 v3, which is required for the extensions added below.
    X509_set_version(cert.get(), 2);
    // A random serial: browsers and OpenSSL reject two certificates of one
    // issuer with the same serial, and the folder may be prepared again.
    BIGNUM* serial = BN_new();
    // 63 random bits keep the serial below 2^63, so the encoded INTEGER is never negative and fits
    // in 8 bytes.
    BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    // Back-dated one hour, so a client whose clock lags by up to an hour still accepts the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Days become seconds: 825 gives 71,280,000 and 3650 gives 315,360,000.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvane local"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // A self-signed certificate is its own signer, so its issuer name equals its subject. The
    // subject key identifier must be added before the authority key identifier so that
    // "keyid:always" can find it.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // pathlen:0 lets the CA sign leaf certificates but no intermediate CA.
    if (ca) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    }
    // A failed extension or signature returns null, and cert's deleter frees the partial
    // certificate.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) {
        return nullptr;
    }
    return cert;
}

// open applies `mode` only when it creates the file, and O_EXCL fails on an existing one. Removing
// the file first therefore guarantees a new file with exactly this mode.
File openForWrite(const fs::path& path, mode_t mode) {
    // Created with its final mode, so a key is never readable by others.
    fs::remove(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return nullptr;
    }
    return File(fdopen(fd, "w"));
}

bool writeKey(const fs::path& path, EVP_PKEY* key) {
    File f = openForWrite(path, 0600);
    // A null file or a failed PEM write both yield false.
    return f && PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

bool writeCert(const fs::path& path, X509* cert) {
    File f = openForWrite(path, 0644);
    return f && PEM_write_X509(f.get(), cert) == 1;
}

// Null when the file is missing or does not parse; no passphrase callback is given, so only
// unencrypted keys load.
Pkey readKey(const fs::path& path) {
    File f(std::fopen(path.c_str(), "r"));
    return Pkey(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

Cert readCert(const fs::path& path) {
    File f(std::fopen(path.c_str(), "r"));
    return Cert(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

LocalDeployResult prepareLocalDeployment(const std::string& folder) {
    LocalDeployResult result;
    const fs::path dir(folder);
    std::error_code ec;
    // Succeeds without error when the folder already exists.
    fs::create_directories(dir, ec);
    if (ec) {
        result.error = "cannot create " + folder + ": " + ec.message();
        return result;
    }
    Pkey caKey = readKey(dir / kLocalCaKeyFile);
    Cert caCert = readCert(dir / kLocalCaFile);
    // A key that does not match the certificate is treated like a missing one: both are replaced,
    // and createdCa reports that a new CA was made.
    if (!caKey || !caCert || X509_check_private_key(caCert.get(), caKey.get()) != 1) {
        caKey = newKey();
        caCert = caKey ? makeCert(caKey.get(), "Corvane local CA", nullptr, caKey.get(), 3650, true) : nullptr;
        if (!caCert || !writeKey(dir / kLocalCaKeyFile, caKey.get()) || !writeCert(dir / kLocalCaFile, caCert.get())) {
            result.error = "cannot create the local CA in " + folder;
            return result;
        }
        result.createdCa = true;
    }
    // The leaf key and certificate are replaced on every call, unlike the CA.
    Pkey key = newKey();
    Cert cert = key ? makeCert(key.get(), "localhost", caCert.get(), caKey.get(), 825, false) : nullptr;
    if (!cert || !writeKey(dir / kLocalKeyFile, key.get()) || !writeCert(dir / kLocalCertFile, cert.get())) {
        result.error = "cannot create the localhost certificate in " + folder;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace corvane
