#include "service/input_sink.h"

#include <windows.h>

namespace corvane {

namespace {

class SendInputSink final : public InputSink {
public:
    Result send(const NativeInput& record) override {
        INPUT input{};
        if (record.type == NativeInput::Type::Mouse) {
            input.type = INPUT_MOUSE;
            input.mi.dx = record.dx;
            input.mi.dy = record.dy;
            input.mi.mouseData = DWORD(record.mouseData);
            input.mi.dwFlags = record.flags;
        } else {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = record.vk;
            input.ki.wScan = record.scan;
            input.ki.dwFlags = record.flags;
        }
        SetLastError(0);
        const UINT sent = SendInput(1, &input, sizeof input);
        return {sent == 1, sent == 1 ? 0UL : GetLastError()};
    }

    void secureAttention() override {
        // Only from System32: a sas.dll next to the executable must never be
        // loaded into a process that runs as SYSTEM.
        HMODULE library = LoadLibraryExW(L"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library) {
            return;
        }
        using SendSas = VOID(WINAPI*)(BOOL);
        if (auto sendSas = reinterpret_cast<SendSas>(reinterpret_cast<void*>(GetProcAddress(library, "SendSAS")))) {
            sendSas(FALSE);
        }
        FreeLibrary(library);
    }
};

}  // namespace

std::unique_ptr<InputSink> createSystemInputSink(ServiceLog&) { return std::make_unique<SendInputSink>(); }

}  // namespace corvane
