/*
 * Reads /proc/self/cmdline as binary, drops the trailing NUL bytes and turns each inner NUL into a
 * blank, so ls<NUL>-l<NUL> becomes "ls -l"; nullopt when the file cannot be opened or reading
 * fails.
 */
#include <fstream>
#include <iterator>

#include "platform/command_line/process_command_line.h"

namespace corvane {

std::optional<std::string> processCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    // Arguments are separated (and ended) by NUL bytes.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace corvane
