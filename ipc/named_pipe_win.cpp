// The host pipe on Windows: a byte-mode named pipe with one instance, so a
// second client gets the pipe-busy error while one is connected. All I/O is
// overlapped so that reads can be woken by the stop event or by cancel().
#include "ipc/pipe_transport.h"
#include "ipc/win_handle.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

namespace corvane::ipc {

namespace {

constexpr DWORD kOutBufferSize = 0x40000;
constexpr DWORD kInBufferSize = 0x10000;

std::string formatError(const char* format, unsigned long code) {
    char text[160];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

class NamedPipeConnection final : public PipeConnection {
public:
    // stopEvent is watched but not owned (null: none).
    NamedPipeConnection(UniqueHandle pipe, HANDLE stopEvent, bool serverEnd)
        : pipe_(std::move(pipe)), cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          readDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), writeDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          stopEvent_(stopEvent), serverEnd_(serverEnd) {}

    ~NamedPipeConnection() override {
        if (serverEnd_) {
            DisconnectNamedPipe(pipe_.get());
        }
    }

    bool readExact(void* buffer, size_t n) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t got = 0;
        while (got < n) {
            DWORD bytes = 0;
            if (!transfer(readDone_.get(), INFINITE, bytes, [&](OVERLAPPED* ov) {
                    return ReadFile(pipe_.get(), out + got, DWORD(n - got), nullptr, ov);
                }) ||
                bytes == 0) {
                return false;
            }
            got += bytes;
        }
        return true;
    }

    WriteResult writeAll(const void* data, size_t size, int timeoutMs) override {
        const auto* in = static_cast<const uint8_t*>(data);
        size_t sent = 0;
        const DWORD timeout = timeoutMs < 0 ? INFINITE : DWORD(timeoutMs);
        while (sent < size) {
            DWORD bytes = 0;
            bool timedOut = false;
            if (!transfer(
                    writeDone_.get(), timeout, bytes,
                    [&](OVERLAPPED* ov) { return WriteFile(pipe_.get(), in + sent, DWORD(size - sent), nullptr, ov); },
                    &timedOut)) {
                if (timedOut) {
                    cancel();
                    return WriteResult::TimedOut;
                }
                return WriteResult::Failed;
            }
            if (bytes == 0) {
                return WriteResult::Failed;
            }
            sent += bytes;
        }
        return WriteResult::Ok;
    }

    void cancel() override {
        SetEvent(cancel_.get());
        CancelIoEx(pipe_.get(), nullptr);
    }

private:
    // Starts one overlapped operation and waits for it, the cancel event or
    // the stop event. A woken wait cancels the operation and waits for the
    // cancellation, so the buffer is no longer touched when this returns.
    template <typename Start>
    bool transfer(HANDLE done, DWORD timeout, DWORD& bytes, Start start, bool* timedOut = nullptr) {
        OVERLAPPED ov{};
        ResetEvent(done);
        ov.hEvent = done;
        if (!start(&ov) && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        HANDLE waits[3] = {done, cancel_.get(), stopEvent_};
        const DWORD count = stopEvent_ ? 3 : 2;
        const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, timeout);
        if (woken != WAIT_OBJECT_0) {
            CancelIoEx(pipe_.get(), &ov);
            GetOverlappedResult(pipe_.get(), &ov, &bytes, TRUE);
            if (timedOut) {
                *timedOut = woken == WAIT_TIMEOUT;
            }
            return false;
        }
        return GetOverlappedResult(pipe_.get(), &ov, &bytes, FALSE) != FALSE;
    }

    UniqueHandle pipe_;
    UniqueHandle cancel_;
    UniqueHandle readDone_;
    UniqueHandle writeDone_;
    HANDLE stopEvent_;
    bool serverEnd_;
};

class NamedPipeListener final : public PipeListener {
public:
    NamedPipeListener(const std::string& name, PipeAccess access, const StopSignal& stop)
        : name_(toWide(name)), access_(std::move(access)), stop_(stop) {}

    AcceptOutcome accept() override {
        AcceptOutcome outcome;
        LocalMemory descriptor;
        const std::wstring sddl = toWide(access_.dacl ? access_.dacl() : std::string());
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  descriptor.descriptorOut(), nullptr)) {
            outcome.detail = formatError("CreateInstance: не удалось построить DACL (%lu)", GetLastError());
            return outcome;
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
        // Remote clients are rejected: the pipe only ever serves the local
        // plug-in. First instance only: if someone else created the name
        // before us, this fails instead of joining their pipe.
        UniqueHandle pipe(CreateNamedPipeW(name_.c_str(),
                                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                           1, kOutBufferSize, kInBufferSize, 0, &attributes));
        if (!pipe.valid()) {
            outcome.detail = formatError("CreateNamedPipe: ошибка %lu", GetLastError());
            return outcome;
        }
        UniqueHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED ov{};
        ov.hEvent = connected.get();
        HANDLE stopEvent = reinterpret_cast<HANDLE>(stop_.nativeHandle());
        bool ok = ConnectNamedPipe(pipe.get(), &ov) != FALSE;
        if (!ok) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                ok = true;
            } else if (error == ERROR_IO_PENDING) {
                HANDLE waits[2] = {stopEvent, connected.get()};
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    DWORD ignored = 0;
                    CancelIoEx(pipe.get(), &ov);
                    GetOverlappedResult(pipe.get(), &ov, &ignored, TRUE);
                    DisconnectNamedPipe(pipe.get());
                    outcome.kind = AcceptOutcome::Stopped;
                    return outcome;
                }
                DWORD ignored = 0;
                ok = GetOverlappedResult(pipe.get(), &ov, &ignored, FALSE) != FALSE;
            }
        }
        if (!ok) {
            DisconnectNamedPipe(pipe.get());
            outcome.kind = AcceptOutcome::Refused;
            return outcome;
        }
        outcome.kind = AcceptOutcome::Connected;
        outcome.client = std::make_unique<NamedPipeConnection>(std::move(pipe), stopEvent, true);
        return outcome;
    }

private:
    std::wstring name_;
    PipeAccess access_;
    const StopSignal& stop_;
};

// One kind of a token's information (its user, its default owner), copied
// out of the token.
std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> information(size);
    if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size)) {
        return {};
    }
    return information;
}

// The pipe object's owner is its creator's default owner: SYSTEM or
// Administrators for the service's worker, what ours is (our user) for a
// worker run by hand by the same user. Anyone
// else could have created the name first to receive our input; the owner is
// readable with the access the client already holds, unlike the server
// process's token, which a user may not open when the server runs as SYSTEM.
bool trustedServer(HANDLE pipe) {
    PSID owner = nullptr;
    LocalMemory descriptor;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.descriptorOut()) != ERROR_SUCCESS ||
        owner == nullptr) {
        return false;
    }
    if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
        return true;
    }
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return false;
    }
    UniqueHandle token(rawToken);
    const std::vector<BYTE> user = tokenInformation(token.get(), TokenUser);
    const std::vector<BYTE> defaultOwner = tokenInformation(token.get(), TokenOwner);
    return (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
           (!defaultOwner.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner));
}

HANDLE openPipe(const std::wstring& name) {
    // Identification level only: a process that got hold of the name cannot
    // act as the connecting user.
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}

}  // namespace

std::unique_ptr<PipeListener> createPipeListener(const std::string& name, PipeAccess access, const StopSignal& stop) {
    return std::make_unique<NamedPipeListener>(name, std::move(access), stop);
}

ConnectOutcome connectPipe(const std::string& name, int busyWaitMs) {
    ConnectOutcome outcome;
    const std::wstring wide = toWide(name);
    UniqueHandle pipe(openPipe(wide));
    if (!pipe.valid() && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(wide.c_str(), DWORD(busyWaitMs))) {
        pipe.reset(openPipe(wide));
    }
    if (!pipe.valid()) {
        const DWORD error = GetLastError();
        outcome.kind = error == ERROR_FILE_NOT_FOUND    ? ConnectOutcome::NotFound
                       : error == ERROR_PIPE_BUSY || error == ERROR_SEM_TIMEOUT ? ConnectOutcome::Busy
                       : error == ERROR_ACCESS_DENIED   ? ConnectOutcome::Refused
                                                        : ConnectOutcome::Failed;
        return outcome;
    }
    if (!trustedServer(pipe.get())) {
        outcome.kind = ConnectOutcome::Refused;
        return outcome;
    }
    outcome.kind = ConnectOutcome::Connected;
    outcome.connection = std::make_unique<NamedPipeConnection>(std::move(pipe), nullptr, false);
    return outcome;
}

std::string defaultPipeName() { return "\\\\.\\pipe\\qx-host-svc"; }

}  // namespace corvane::ipc
