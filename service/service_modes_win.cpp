#include "service/service_modes.h"

#include "service/install_location.h"
#include "service/service_log.h"
#include "service/watchdog.h"
#include "service/watchdog_win.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace corvane {

namespace {

constexpr wchar_t kServiceName[] = L"QxHostSvc";
constexpr wchar_t kDisplayName[] = L"Corvane Host Service";
constexpr wchar_t kDescription[] =
    L"Захват экрана и управление вводом Corvane с правами системы (видимость запроса UAC и окон, запущенных от "
    L"администратора).";
constexpr wchar_t kServiceDacl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)"
    L"(A;;LCRPWP;;;AU)";

class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_) {
            CloseServiceHandle(handle_);
        }
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    SC_HANDLE handle_;
};

void ignoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

void applyServiceDacl(SC_HANDLE service) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceDacl, SDDL_REVISION_1, &descriptor, nullptr)) {
        return;
    }
    if (!SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, descriptor)) {
        wprintf(L"SetServiceObjectSecurity: %lu\n", GetLastError());
    }
    LocalFree(descriptor);
}

// The status the watchdog reports, shared with the control handler that runs
// on the dispatcher's thread.
struct ServiceState {
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex mutex;
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 0};
    ipc::StopSignal stop;

    void report(DWORD state, DWORD controls, DWORD checkPoint, DWORD waitHint) {
        std::lock_guard lock(mutex);
        status.dwCurrentState = state;
        status.dwControlsAccepted = controls;
        status.dwCheckPoint = checkPoint;
        status.dwWaitHint = waitHint;
        SetServiceStatus(handle, &status);
    }
};

constexpr DWORD kStopControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;

DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void* context) {
    auto* state = static_cast<ServiceState*>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        std::lock_guard lock(state->mutex);
        state->status.dwCheckPoint += 1;
        state->status.dwCurrentState = SERVICE_STOP_PENDING;
        state->status.dwControlsAccepted = kStopControls;
        state->status.dwWaitHint = 3000;
        SetServiceStatus(state->handle, &state->status);
        state->stop.set();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE: {
        std::lock_guard lock(state->mutex);
        SetServiceStatus(state->handle, &state->status);
        return NO_ERROR;
    }
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    ServiceState state;
    state.handle = RegisterServiceCtrlHandlerExW(kServiceName, controlHandler, &state);
    if (!state.handle) {
        return;
    }
    state.report(SERVICE_START_PENDING, 0, 1, 3000);
    state.report(SERVICE_RUNNING, kStopControls, 0, 0);

    ServiceLog log(defaultServiceLogPath());
    log.open();
    log.write("служба-сторож запускается");
    {
        ConsoleSessions sessions;
        SessionWorkerLauncher launcher(log);
        Watchdog(log, sessions, launcher).run(state.stop);
    }
    log.write("служба-сторож остановлена");
    log.close();
    state.report(SERVICE_STOPPED, kStopControls, 0, 0);
}

ipc::StopSignal* consoleStop = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    if (consoleStop) {
        consoleStop->set();
    }
    return TRUE;
}

}  // namespace

void prepareProcess() { _set_invalid_parameter_handler(ignoreInvalidParameter); }

int installService() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (const std::string unsafe = unsafeInstallLocation(path); !unsafe.empty()) {
        std::printf("Not installed: %s. Move qx-host-svc to a folder only administrators can change, such as "
                    "Program Files.\n",
                    unsafe.c_str());
        return 1;
    }
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        wprintf(L"OpenSCManager: %lu (administrator rights required)\n", GetLastError());
        return 1;
    }
    const std::wstring binaryPath = L"\"" + std::wstring(path) + L"\" run";

    SC_HANDLE created = CreateServiceW(manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!created) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_EXISTS) {
            wprintf(L"CreateService: %lu\n", error);
            return 1;
        }
        created = OpenServiceW(manager.get(), kServiceName, SERVICE_ALL_ACCESS);
        if (created) {
            ChangeServiceConfigW(created, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                 binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, kDisplayName);
        }
    }
    ServiceHandle service(created);
    if (service) {
        SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
        ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
        applyServiceDacl(service.get());
        if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
            wprintf(L"StartService: %lu\n", GetLastError());
        }
    }
    wprintf(L"Service %ls installed (auto-start, always running).\n", kServiceName);
    return 0;
}

int uninstallService() {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        wprintf(L"OpenSCManager: %lu (administrator rights required)\n", GetLastError());
        return 1;
    }
    ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
    if (!service) {
        wprintf(L"Service not found (%lu).\n", GetLastError());
        return 0;
    }
    SERVICE_STATUS ignored{};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored);
    for (int i = 0; i < 10; ++i) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                 sizeof status, &needed) &&
            status.dwCurrentState == SERVICE_STOPPED) {
            break;
        }
        Sleep(100);
    }
    if (DeleteService(service.get())) {
        wprintf(L"Service %ls removed.\n", kServiceName);
    } else {
        wprintf(L"DeleteService: %lu\n", GetLastError());
    }
    return 0;
}

int runService(const std::string&) {
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), serviceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table)) {
        return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::fputs("Not started as a service. Use: install | uninstall | console | worker\n", stdout);
        return 1;
    }
    return int(error);
}

void stopOnConsoleEvents(ipc::StopSignal& stop) {
    consoleStop = &stop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void stopOnTermination(ipc::StopSignal&) {}

}  // namespace corvane
