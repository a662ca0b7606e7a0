// Binds a function of a system DLL by name, for functions that older Windows
// versions lack. Windows only.
#pragma once

#include <windows.h>

namespace corvane {

// Null when the DLL or the function is missing. The DLL stays loaded for the
// life of the process.
template <typename Fn>
Fn bindByName(const wchar_t* dll, const char* name) {
    HMODULE module = GetModuleHandleW(dll);
    if (module == nullptr) {
        module = LoadLibraryW(dll);
    }
    if (module == nullptr) {
        return nullptr;
    }
    // Through the generic function pointer type so that the cast is allowed.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace corvane
