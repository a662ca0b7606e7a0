// The pump as a message-only window: posting WM_APP + 0x47 is safe from any
// thread, and the UI thread's message loop (the application's event loop
// dispatches Win32 messages) delivers it to the window procedure. Messages
// still queued when the window is destroyed are dropped by the system.
#include <windows.h>

#include <cstring>
#include <string>

#include "toolkit/corvane_plugin.h"

namespace corvane::toolkit {

struct UiPump::Platform {
    std::function<void()> onPump;
    std::wstring className;
    HWND window = nullptr;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPumpMessage) {
            auto* self = reinterpret_cast<Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self != nullptr && self->onPump) {
                self->onPump();
            }
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

static_assert(UiPump::kPumpMessage == WM_APP + 0x47);

UiPump::UiPump(PluginRegistrar&, const char* windowClass, std::function<void()> onPump)
    : platform_(std::make_unique<Platform>()) {
    platform_->onPump = std::move(onPump);
    platform_->className.assign(windowClass, windowClass + strlen(windowClass));
    WNDCLASSEXW windowClassInfo = {};
    windowClassInfo.cbSize = sizeof(windowClassInfo);
    windowClassInfo.lpfnWndProc = Platform::procedure;
    windowClassInfo.hInstance = GetModuleHandleW(nullptr);
    windowClassInfo.lpszClassName = platform_->className.c_str();
    // A second registration of the class (a second pump) fails harmlessly.
    RegisterClassExW(&windowClassInfo);
    platform_->window = CreateWindowExW(0, platform_->className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (platform_->window != nullptr) {
        SetWindowLongPtrW(platform_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(platform_.get()));
    }
}

UiPump::~UiPump() {
    if (platform_->window != nullptr) {
        DestroyWindow(platform_->window);
    }
}

void UiPump::post() {
    if (platform_->window != nullptr) {
        PostMessageW(platform_->window, kPumpMessage, 0, 0);
    }
}

}  // namespace corvane::toolkit
