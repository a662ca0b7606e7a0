#include "service/service_log.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace corvane {

std::filesystem::path defaultServiceLogPath() {
    if (const wchar_t* path = _wgetenv(L"CORVANE_SERVICE_LOG"); path && *path) {
        return path;
    }
    std::filesystem::path folder = L"C:\\ProgramData";
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known))) {
        folder = known;
    }
    CoTaskMemFree(known);
    return folder / L"Corvane" / L"service.log";
}

}  // namespace corvane
