#include "service/install_location.h"

#include "ipc/win_handle.h"

#include <aclapi.h>
#include <sddl.h>

namespace corvane {
namespace {

// What lets someone replace an entry: write or delete it, rewrite its access
// list or take it over. On a folder "write" means adding files (a library
// planted beside the binary) and "delete child" renaming or removing them.
constexpr ACCESS_MASK kTakeOver = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr ACCESS_MASK kBinaryRights = kTakeOver | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE;
constexpr ACCESS_MASK kOwnFolderRights = kTakeOver | FILE_ADD_FILE | FILE_DELETE_CHILD | GENERIC_WRITE;
constexpr ACCESS_MASK kUpperFolderRights = kTakeOver | FILE_DELETE_CHILD;

// The accounts that may change what the service runs anyway: the system,
// the administrators and the Windows installer service.
bool isAdministrative(PSID sid) {
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
        return true;
    }
    PSID trustedInstaller = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trustedInstaller)) {
        return false;
    }
    const bool same = EqualSid(sid, trustedInstaller) != FALSE;
    LocalFree(trustedInstaller);
    return same;
}

// Empty when only administrative accounts hold `rights` on the entry.
std::string whyUnsafe(const std::filesystem::path& path, ACCESS_MASK rights) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    ipc::LocalMemory descriptor;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, descriptor.descriptorOut()) != ERROR_SUCCESS) {
        return "cannot be checked";
    }
    if (owner == nullptr || !isAdministrative(owner)) {
        return "owned by an account that is not an administrator";
    }
    if (dacl == nullptr) {
        return "open to everyone";
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & rights) != 0 && !isAdministrative(reinterpret_cast<PSID>(&allowed->SidStart))) {
            return "changeable by users who are not administrators";
        }
    }
    return {};
}

// Paths in messages as UTF-8, whatever the console's code page.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string unsafeInstallLocation(const std::filesystem::path& executable) {
    std::error_code ec;
    const std::filesystem::path binary = std::filesystem::canonical(executable, ec);
    if (ec) {
        return utf8(executable) + ": " + ec.message();
    }
    for (std::filesystem::path path = binary;; path = path.parent_path()) {
        const ACCESS_MASK rights = path == binary                 ? kBinaryRights
                                   : path == binary.parent_path() ? kOwnFolderRights
                                                                  : kUpperFolderRights;
        if (const std::string why = whyUnsafe(path, rights); !why.empty()) {
            return utf8(path) + ": " + why;
        }
        if (path == path.root_path()) {
            return {};
        }
    }
}

}  // namespace corvane
