/*
 * Moves the calling thread to the desktop that currently receives input and keeps that desktop's
 * handle open per thread. It compares desktop names to tell whether a move is needed. It closes
 * the superseded handle only after a successful switch.
 */
#include "service/desktop_switcher.h"

#include "ipc/win_handle.h"
#include "service/service_log.h"

#include <windows.h>

namespace corvane {

namespace {

// The desktop this thread was last moved to; closed when the thread moves on
// or ends.
struct ThreadDesktop {
    HDESK handle = nullptr;
    ~ThreadDesktop() {
        if (handle) {
            CloseDesktop(handle);
        }
    }
};

// One per thread, because SetThreadDesktop affects only the calling thread; the destructor closes
// the last desktop when the thread ends.
thread_local ThreadDesktop threadDesktop;

std::wstring desktopName(HDESK desktop) {
    if (!desktop) {
        return {};
    }
    wchar_t name[256] = {};
    DWORD needed = 0;
    // The size is passed in bytes (512 for 256 wide characters); a name that does not fit makes
    // the call fail, giving an empty name.
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed)) {
        return {};
    }
    return name;
}

class InputDesktopSwitcher final : public DesktopSwitcher {
public:
    explicit InputDesktopSwitcher(ServiceLog& log) : log_(log) {}

    bool switchToInputDesktop(std::string* nameOut) override {
        HDESK input = OpenInputDesktop(0, FALSE, GENERIC_ALL);
        if (!input) {
            log_.write("OpenInputDesktop: ошибка %lu", GetLastError());
            return false;
        }
        const std::wstring inputName = desktopName(input);
        const std::wstring currentName = desktopName(GetThreadDesktop(GetCurrentThreadId()));
        const std::string utf8 = ipc::toUtf8(inputName);
        if (nameOut) {
            *nameOut = utf8;
        }
        // Same name means the thread is already there, so the freshly opened handle is only a
        // duplicate and is closed.
        if (inputName == currentName) {
            CloseDesktop(input);
            return false;
        }
        if (!SetThreadDesktop(input)) {
            log_.write("SetThreadDesktop(%s): ошибка %lu", utf8.c_str(), GetLastError());
            CloseDesktop(input);
            return false;
        }
        log_.write("поток захвата перешёл на рабочий стол %s", utf8.c_str());
        // The old handle is closed only once the thread has left it; on a failed switch it stays,
        // since the thread still uses that desktop.
        if (threadDesktop.handle) {
            CloseDesktop(threadDesktop.handle);
        }
        threadDesktop.handle = input;
        return true;
    }

private:
    ServiceLog& log_;
};

}  // namespace

std::unique_ptr<DesktopSwitcher> createDesktopSwitcher(ServiceLog& log) {
    return std::make_unique<InputDesktopSwitcher>(log);
}

}  // namespace corvane
