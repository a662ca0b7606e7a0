// SendInput with exactly one record per call, and SendSAS from sas.dll.
#include "platform/input_sink/native_input.h"

#include <windows.h>

namespace corvane {

namespace {

static_assert(sizeof(void*) != 8 || sizeof(INPUT) == 40, "INPUT must be 40 bytes on 64-bit Windows");

INPUT toWindows(const NativeInput& in) {
    INPUT out{};
    if (in.type == NativeInput::Type::Keyboard) {
        out.type = INPUT_KEYBOARD;
        out.ki.wVk = in.vk;
        out.ki.wScan = in.scan;
        out.ki.dwFlags = in.flags;
    } else {
        out.type = INPUT_MOUSE;
        out.mi.dx = in.dx;
        out.mi.dy = in.dy;
        // mouseData is a DWORD; a negative wheel delta travels in two's complement.
        out.mi.mouseData = static_cast<DWORD>(in.mouseData);
        out.mi.dwFlags = in.flags;
    }
    return out;
}

using SendSasFn = void(WINAPI*)(BOOL asUser);

class WindowsInputSink final : public NativeInputSink {
public:
    void send(const NativeInput& input) override {
        INPUT record = toWindows(input);
        // The result is not checked: a refused record is simply lost.
        SendInput(1, &record, sizeof(INPUT));
    }

    bool secureAttention() override {
        // Loaded on every call and only from System32, never from the
        // application folder or the current directory.
        HMODULE sas = LoadLibraryExW(L"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!sas) {
            return true;
        }
        auto sendSas = reinterpret_cast<SendSasFn>(reinterpret_cast<void*>(GetProcAddress(sas, "SendSAS")));
        if (sendSas) {
            sendSas(TRUE);
        }
        FreeLibrary(sas);
        return true;
    }
};

}  // namespace

std::unique_ptr<NativeInputSink> createNativeInputSink(const std::string&) {
    return std::make_unique<WindowsInputSink>();
}

}  // namespace corvane
