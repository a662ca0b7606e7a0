// Escaping of strings that the worker writes into its JSON replies.
#pragma once

#include <string>
#include <string_view>

namespace corvane::ipc {

// Escapes quotes, backslashes and control bytes; every other byte (UTF-8
// sequences included) is copied unchanged. No surrounding quotes are added.
std::string escapeJson(std::string_view text);

}  // namespace corvane::ipc
