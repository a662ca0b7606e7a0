// The raw command line of the running process, as the OS recorded it, in
// UTF-8. Unlike argv it is the full text the process was started with
// (Windows: GetCommandLineW; Linux: /proc/self/cmdline with its arguments
// joined by blanks).
#pragma once

#include <optional>
#include <string>

namespace corvane {

// nullopt when the OS does not give it.
std::optional<std::string> processCommandLine();

}  // namespace corvane
