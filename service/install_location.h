// Where the service's binary may be installed. It runs with the system's
// rights, so its file and every folder above it must be beyond the reach of
// ordinary users: whoever can replace the binary, or a folder on its path,
// runs code as the system at the next start.
#pragma once

#include <filesystem>
#include <string>

namespace corvane {

// Empty when only administrators can change the binary and the folders
// above it; otherwise the first path that others can change and why.
std::string unsafeInstallLocation(const std::filesystem::path& executable);

}  // namespace corvane
