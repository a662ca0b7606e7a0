/*
 * Converts GetCommandLineW's text to UTF-8 in two passes: the first asks for the size including
 * the terminating NUL, the second fills it, and the NUL is then dropped; nullopt if either pass
 * fails.
 */
#include <windows.h>

#include "platform/command_line/process_command_line.h"

namespace corvane {

std::optional<std::string> processCommandLine() {
    const wchar_t* wide = GetCommandLineW();
    if (wide == nullptr) {
        return std::nullopt;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr) != size) {
        return std::nullopt;
    }
    text.pop_back();  // the terminating NUL
    return text;
}

}  // namespace corvane
