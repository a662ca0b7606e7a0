#include "service/watchdog_win.h"

#include "ipc/win_handle.h"
#include "service/service_log.h"

#include <windows.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <string>

namespace corvane {

namespace {

constexpr DWORD kNoSession = 0xFFFFFFFF;

class WindowsWorkerProcess final : public WorkerProcess {
public:
    explicit WindowsWorkerProcess(HANDLE process) : process_(process) {}
    ~WindowsWorkerProcess() override {
        if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 0);
        }
    }

    Wait wait(const ipc::StopSignal& stop, int ms) override {
        HANDLE waits[2] = {reinterpret_cast<HANDLE>(stop.nativeHandle()), process_.get()};
        switch (WaitForMultipleObjects(2, waits, FALSE, DWORD(ms))) {
        case WAIT_OBJECT_0:
            return Wait::Stopped;
        case WAIT_OBJECT_0 + 1:
            return Wait::Exited;
        default:
            return Wait::Timeout;
        }
    }

    void terminate() override { TerminateProcess(process_.get(), 0); }

private:
    ipc::UniqueHandle process_;
};

class EnvironmentBlock {
public:
    explicit EnvironmentBlock(HANDLE token) {
        if (!CreateEnvironmentBlock(&block_, token, FALSE)) {
            block_ = nullptr;
        }
    }
    ~EnvironmentBlock() {
        if (block_) {
            DestroyEnvironmentBlock(block_);
        }
    }
    EnvironmentBlock(const EnvironmentBlock&) = delete;
    EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
    void* get() const { return block_; }

private:
    void* block_ = nullptr;
};

std::wstring workerCommandLine() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return L"\"" + std::wstring(path) + L"\" worker";
}

}  // namespace

std::optional<ActiveSession> ConsoleSessions::activeSession() {
    const DWORD id = WTSGetActiveConsoleSessionId();
    if (id == kNoSession) {
        return std::nullopt;
    }
    ActiveSession session;
    session.id = std::to_string(id);
    return session;
}

std::unique_ptr<WorkerProcess> SessionWorkerLauncher::spawn(const ActiveSession& session) {
    DWORD sessionId = DWORD(std::stoul(session.id));
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_ADJUST_SESSIONID | TOKEN_ADJUST_DEFAULT | TOKEN_QUERY | TOKEN_DUPLICATE |
                              TOKEN_ASSIGN_PRIMARY,
                          &raw)) {
        log_.write("SpawnWorker: OpenProcessToken %lu", GetLastError());
        return nullptr;
    }
    ipc::UniqueHandle ownToken(raw);
    HANDLE duplicated = nullptr;
    if (!DuplicateTokenEx(ownToken.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                          &duplicated)) {
        log_.write("SpawnWorker: DuplicateTokenEx %lu", GetLastError());
        return nullptr;
    }
    ownToken.reset();
    ipc::UniqueHandle token(duplicated);
    if (!SetTokenInformation(token.get(), TokenSessionId, &sessionId, sizeof sessionId)) {
        log_.write("SpawnWorker: SetTokenInformation(session=%lu) %lu", sessionId, GetLastError());
        return nullptr;
    }
    EnvironmentBlock environment(token.get());
    std::wstring commandLine = workerCommandLine();
    wchar_t desktop[] = L"WinSta0\\Default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(token.get(), nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                              CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.get(), nullptr, &startup,
                              &process)) {
        log_.write("SpawnWorker: CreateProcessAsUser %lu (сессия %lu)", GetLastError(), sessionId);
        return nullptr;
    }
    CloseHandle(process.hThread);
    log_.write("рабочий процесс запущен: pid %lu, сессия %lu", process.dwProcessId, sessionId);
    return std::make_unique<WindowsWorkerProcess>(process.hProcess);
}

}  // namespace corvane
