/*
 * Writes each log line to stderr with a UTC timestamp to the second, under one process-wide mutex
 * so lines from different threads never interleave.
 */
#include "server/core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace corvane {

namespace {

std::mutex gLogMutex;

void writeLine(const char* level, std::string_view text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // Only the write is locked, and the timestamp is taken before it, so two lines written in the
    // same second may appear in either order.
    std::lock_guard lock(gLogMutex);
    std::fprintf(stderr, "%s %s %.*s\n", stamp, level, static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace

void logInfo(std::string_view text) { writeLine("INFO", text); }
void logWarn(std::string_view text) { writeLine("WARN", text); }
void logError(std::string_view text) { writeLine("ERROR", text); }

}  // namespace corvane
