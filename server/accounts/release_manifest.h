#pragma once

#include <optional>
#include <string>

#include "server/core/json.h"

namespace corvane::accounts {

// The current release record from the manifest file: a JSON object with
// "version" (dot-separated numbers), "url" of the zip archive and "sig", the
// publisher's base64 Ed25519 signature over the archive bytes. Other keys
// pass through. nullopt (and `error`) when the file is missing or malformed.
// Read on every call, so publishing a release needs no restart.
std::optional<Json> loadRelease(const std::string& manifestPath, std::string& error);

// True for a plain archive file name that may be served from the update folder.
bool isServableArchiveName(const std::string& name);

}  // namespace corvane::accounts
