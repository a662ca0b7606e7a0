// update-staging-probe <source> <parent>: the Windows staging of an update
// folder, driven directly for the wine tests (the elevated "stage-update"
// mode refuses to run from a folder wine reports as owned by the user).
// Prints "staged" or the refusal; exit code 0 or 1.
#include "service/update_staging.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3) {
        std::puts("usage: update-staging-probe <source> <parent>");
        return 2;
    }
    const corvane::StagedUpdate staged = corvane::stageUpdateFolder(arguments[1], arguments[2]);
    LocalFree(arguments);
    std::puts(staged.error.empty() ? "staged" : staged.error.c_str());
    return staged.error.empty() ? 0 : 1;
}
