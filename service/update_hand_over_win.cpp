// "stage-update <update folder>": the application starts this elevated when
// the installation needs administrator rights to be replaced. The update
// folder lies in the user's TEMP, where every program of that user can
// write, so its files are first copied next to this binary, where only
// administrators can, and only that copy's script runs elevated.
//
// Nothing here writes a file but the copy: this runs with administrator
// rights but with the user's environment (CORVANE_SERVICE_LOG included),
// so the outcome goes to the console only.
#include "service/service_modes.h"

#include "ipc/win_handle.h"
#include "service/install_location.h"
#include "service/update_staging.h"

#include <shellapi.h>

#include <cstdio>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kScriptName[] = L"update.bat";

// The update folder as the application passed it, read as UTF-16 so that
// any user name in the path survives.
fs::path updateFolderArgument() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    fs::path folder = arguments != nullptr && count == 3 ? fs::path(arguments[2]) : fs::path();
    LocalFree(arguments);
    return folder;
}

std::wstring folderOf(UINT(WINAPI* get)(LPWSTR, UINT)) {
    wchar_t path[MAX_PATH] = {};
    const UINT size = get(path, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::wstring(path, size) : std::wstring();
}

// The script's environment, from the system's values only. This process got
// one built from the user's own settings, which any program of the user can
// change (PATHEXT, TEMP, a variable the script expands).
std::wstring scriptEnvironment(const std::wstring& system, const std::wstring& windows) {
    const std::wstring variables[] = {
        L"ComSpec=" + system + L"\\cmd.exe",
        L"PATH=" + system + L";" + windows + L";" + system + L"\\Wbem",
        L"PATHEXT=.COM;.EXE;.BAT;.CMD",
        L"SystemDrive=" + windows.substr(0, 2),
        L"SystemRoot=" + windows,
        L"TEMP=" + windows + L"\\Temp",
        L"TMP=" + windows + L"\\Temp",
        L"windir=" + windows,
    };
    std::wstring block;
    for (const std::wstring& variable : variables) {
        block += variable;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// Runs the script hidden and detached. /d skips the AutoRun commands in the
// registry (the user's own key is open to the user's programs); /s keeps the
// quotes around the path as they are. It starts in the system folder, not
// in the staged one, which the script removes at its end.
bool runScript(const fs::path& script) {
    const std::wstring system = folderOf(GetSystemDirectoryW);
    const std::wstring windows = folderOf(GetWindowsDirectoryW);
    if (system.empty() || windows.size() < 2) {
        return false;
    }
    const std::wstring cmd = system + L"\\cmd.exe";
    std::wstring commandLine = L"\"" + cmd + L"\" /d /s /c \"\"" + script.wstring() + L"\"\"";
    std::wstring environment = scriptEnvironment(system, windows);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(cmd.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        system.c_str(), &startup, &started)) {
        return false;
    }
    ipc::UniqueHandle process(started.hProcess);
    ipc::UniqueHandle thread(started.hThread);
    return true;
}

int refuse(const std::string& why) {
    std::printf("Update not started: %s\n", why.c_str());
    return 1;
}

}  // namespace

int stageUpdate() {
    wchar_t own[MAX_PATH] = {};
    const DWORD size = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) {
        return refuse("own path unknown");
    }
    // The copy is only as safe as the folder it goes to: the installation's,
    // which must be beyond the user's reach like the binary itself.
    const fs::path binary(own);
    if (const std::string unsafe = unsafeInstallLocation(binary); !unsafe.empty()) {
        return refuse(unsafe);
    }
    const fs::path update = updateFolderArgument();
    if (!update.is_absolute()) {
        return refuse("usage: stage-update <absolute update folder>");
    }
    const StagedUpdate staged = stageUpdateFolder(update, binary.parent_path());
    if (!staged.error.empty()) {
        return refuse(staged.error);
    }
    const fs::path script = staged.folder / kScriptName;
    const DWORD attributes = GetFileAttributesW(script.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !runScript(script)) {
        // An administrators-only folder without links: plain removal will do.
        std::error_code ignored;
        fs::remove_all(staged.folder, ignored);
        return refuse("the update script did not start");
    }
    return 0;
}

}  // namespace corvane
