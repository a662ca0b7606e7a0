#include "service/service_log.h"

#include <chrono>
#include <cstdarg>
#include <ctime>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {

namespace {

struct LocalTime {
    std::tm fields{};
    int millis = 0;
};

LocalTime now() {
    const auto stamp = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(stamp);
    LocalTime local;
#ifdef _WIN32
    localtime_s(&local.fields, &seconds);
#else
    localtime_r(&seconds, &local.fields);
#endif
    local.millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time_since_epoch()).count() % 1000);
    return local;
}

std::FILE* openForAppend(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"ab");
#else
    // Readable by the owner's group (administrators), never by every user:
    // the log names sessions and clients.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) {
        return nullptr;
    }
    ::fchmod(fd, 0640);  // a log made by an older version may be wider open
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
#endif
}

}  // namespace

ServiceLog::ServiceLog(std::filesystem::path path) : path_(std::move(path)) {}

ServiceLog::~ServiceLog() { close(); }

void ServiceLog::open() {
    std::lock_guard lock(mutex_);
    if (file_) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    file_ = openForAppend(path_);
    if (!file_) {
        return;
    }
    const LocalTime t = now();
    std::fprintf(file_, "\n===== старт службы %04d-%02d-%02d %02d:%02d:%02d =====\n", t.fields.tm_year + 1900,
                 t.fields.tm_mon + 1, t.fields.tm_mday, t.fields.tm_hour, t.fields.tm_min, t.fields.tm_sec);
    std::fflush(file_);
}

void ServiceLog::write(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::lock_guard lock(mutex_);
    if (!file_) {
        return;
    }
    const LocalTime t = now();
    std::fprintf(file_, "%02d:%02d:%02d.%03d %s\n", t.fields.tm_hour, t.fields.tm_min, t.fields.tm_sec, t.millis,
                 message);
    std::fflush(file_);
}

void ServiceLog::close() {
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace corvane
