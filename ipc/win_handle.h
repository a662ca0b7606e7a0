// Owners of Windows handles and UTF-8 <-> UTF-16 conversion (Windows builds
// only; shared by the pipe transport and the service).
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace corvane::ipc {

// One kernel handle closed with CloseHandle. Both null and
// INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    // Moving leaves the source null, so only one owner ever closes the handle.
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // Self-move does nothing; otherwise the current handle is closed before the source's is taken.
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Gives up ownership without closing; the caller must close what it gets.
    HANDLE release() { return std::exchange(handle_, nullptr); }
    // Closes the current handle only if it is valid, so neither null nor INVALID_HANDLE_VALUE
    // reaches CloseHandle, then takes the new one.
    void reset(HANDLE handle = nullptr) {
        if (valid()) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// Memory returned by LocalAlloc-style APIs (security descriptors).
class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() {
        if (memory_) {
            LocalFree(memory_);
        }
    }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    // For APIs that hand back a LocalAlloc'd security descriptor through an out-pointer: they
    // write straight into memory_, which the destructor frees with LocalFree.
    PSECURITY_DESCRIPTOR* descriptorOut() { return reinterpret_cast<PSECURITY_DESCRIPTOR*>(&memory_); }
    void* get() const { return memory_; }

private:
    HLOCAL memory_ = nullptr;
};

// Two passes: the first asks for the length in UTF-16 units, the second converts; a failed size
// query gives an empty string. The length is passed explicitly, so no terminating NUL is added;
// e.g. "é" (2 UTF-8 bytes) becomes 1 wchar_t.
inline std::wstring toWide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    }
    return wide;
}

// The same two passes in the other direction; a failed size query gives an empty string.
inline std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr, nullptr);
    }
    return text;
}

}  // namespace corvane::ipc
