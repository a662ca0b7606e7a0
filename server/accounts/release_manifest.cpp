/*
 * Reads the release manifest from disk with a hard size cap and parses it as a JSON object. The
 * object must carry non-empty text fields "version", "url" and "sig", and the version may hold
 * only digits and single inner dots. isServableArchiveName separately limits file names to a fixed
 * character set.
 */
#include "server/accounts/release_manifest.h"

#include <fstream>
#include <iterator>

namespace corvane::accounts {

namespace {

constexpr std::streamsize kMaxManifestBytes = 64 * 1024;

// "1.10.2" passes, while "", ".1", "1.", "1..2" and "v1" fail.
bool isVersion(const std::string& v) {
    if (v.empty() || v.front() == '.' || v.back() == '.') {
        return false;
    }
    for (char c : v) {
        if (!(c == '.' || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return v.find("..") == std::string::npos;
}

}  // namespace

std::optional<Json> loadRelease(const std::string& manifestPath, std::string& error) {
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        error = "cannot read the update manifest " + manifestPath;
        return std::nullopt;
    }
    // One byte more than the limit is requested: if that extra byte arrives, the file is too
    // large. A file of exactly 64 KiB is accepted.
    std::string text(kMaxManifestBytes + 1, '\0');
    in.read(text.data(), kMaxManifestBytes + 1);
    if (in.gcount() > kMaxManifestBytes) {
        error = "the update manifest is larger than 64 KiB";
        return std::nullopt;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    auto record = parseJsonObject(text);
    if (!record) {
        error = "the update manifest is not a JSON object";
        return std::nullopt;
    }
    // A field that is missing, not a string or empty is named in the error.
    for (const char* key : {"version", "url", "sig"}) {
        const auto it = record->find(key);
        if (it == record->end() || !it->is_string() || it->get<std::string>().empty()) {
            error = std::string("the update manifest lacks a text \"") + key + "\"";
            return std::nullopt;
        }
    }
    if (!isVersion((*record)["version"].get<std::string>())) {
        error = "the update manifest's version is not dot-separated numbers";
        return std::nullopt;
    }
    return record;
}

bool isServableArchiveName(const std::string& name) {
    // A leading dot excludes "." and ".." as well as hidden files. The allowed set has no slash or
    // backslash, so a name cannot point outside the folder.
    if (name.empty() || name.size() > 200 || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_' || c == '+';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace corvane::accounts
