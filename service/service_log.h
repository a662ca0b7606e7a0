// The service log shared by the watchdog and every worker it starts: each
// process opens it for appending, writes its own start banner and flushes
// every line so that lines from several processes stay whole.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace corvane {

class ServiceLog {
public:
    explicit ServiceLog(std::filesystem::path path);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Opens the file (creating its folder) and writes the start banner; does
    // nothing when already open. A failure leaves the log closed and silent.
    void open();
    // One line: local time "HH:MM:SS.mmm ", the formatted message, "\n".
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void close();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// ProgramData\Corvane\service.log on Windows, /var/log/corvane/service.log on
// Linux; the environment variable CORVANE_SERVICE_LOG overrides it.
std::filesystem::path defaultServiceLogPath();

}  // namespace corvane
