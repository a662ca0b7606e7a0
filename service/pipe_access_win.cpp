#include "service/worker.h"

#include "ipc/win_handle.h"

#include <sddl.h>
#include <wtsapi32.h>

namespace corvane {
namespace {

std::string userSidOf(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        return {};
    }
    char* text = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        return {};
    }
    std::string sid(text);
    LocalFree(text);
    return sid;
}

std::string ownUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    ipc::UniqueHandle owned(token);
    return userSidOf(owned.get());
}

// The user logged on to the session this worker serves; empty at the log-on
// screen (nobody is logged on) or when the worker may not ask (not SYSTEM).
std::string sessionUserSid() {
    DWORD session = 0;
    HANDLE token = nullptr;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || !WTSQueryUserToken(session, &token)) {
        return {};
    }
    ipc::UniqueHandle owned(token);
    return userSidOf(owned.get());
}

}  // namespace

ipc::PipeAccess workerPipeAccess() {
    ipc::PipeAccess access;
    access.dacl = [] { return workerPipeDacl({ownUserSid(), sessionUserSid()}); };
    return access;
}

}  // namespace corvane
