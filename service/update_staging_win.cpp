#include "service/update_staging.h"

#include "ipc/win_handle.h"

#include <bcrypt.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ipc::UniqueHandle;

// Full control for the system and the administrators, inherited by all that
// the copy creates, and protected: nothing comes from the parent's list.
constexpr wchar_t kStagingDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string failure(const fs::path& path, const char* what) {
    return shown(path) + ": " + what + " (" + std::to_string(GetLastError()) + ")";
}

// Opens the entry itself, never what a reparse point (symbolic link,
// junction, mount point) leads to. No sharing but reading pins it: while the
// handle is open nobody can change a file's content nor rename or delete the
// entry, and a folder holding open entries cannot be renamed either, so the
// paths below a pinned folder keep meaning what was checked.
UniqueHandle openPinned(const fs::path& path, DWORD access) {
    return UniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
}

enum class EntryKind { folder, plainFile, other };

EntryKind kindOf(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::other;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::folder;
    }
    // A second name of a file may be one the user could not have written.
    return info.nNumberOfLinks == 1 ? EntryKind::plainFile : EntryKind::other;
}

// The full "\\?\" path of an open entry: names below it are then taken as
// they are, with no reserved device names and no trailing dots dropped.
fs::path finalPath(HANDLE entry) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD size = GetFinalPathNameByHandleW(entry, path.data(), DWORD(path.size()), VOLUME_NAME_DOS);
    if (size >= path.size()) {
        path.resize(size);
        size = GetFinalPathNameByHandleW(entry, path.data(), DWORD(path.size()), VOLUME_NAME_DOS);
    }
    path.resize(size < path.size() ? size : 0);
    return path;
}

// The names in an open folder, read through its handle.
bool listFolder(HANDLE folder, std::vector<std::wstring>& names) {
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
    const DWORD bytes = DWORD(buffer.size() * sizeof(LONGLONG));
    while (GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(), bytes)) {
        const auto* at = reinterpret_cast<const BYTE*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            at += entry->NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}

std::string copyContent(HANDLE from, const fs::path& to) {
    UniqueHandle target(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.valid()) {
        return failure(to, "cannot be created");
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            return failure(to, "cannot read its source");
        }
        if (got == 0) {
            return {};
        }
        DWORD put = 0;
        if (!WriteFile(target.get(), buffer.data(), got, &put, nullptr) || put != got) {
            return failure(to, "cannot be written");
        }
    }
}

std::string copyFolder(HANDLE from, const fs::path& fromPath, const fs::path& toPath);

std::string copyEntry(const fs::path& from, const fs::path& to) {
    const UniqueHandle entry = openPinned(from, GENERIC_READ);
    if (!entry.valid()) {
        return failure(from, "cannot be opened");
    }
    switch (kindOf(entry.get())) {
        case EntryKind::folder:
            if (!CreateDirectoryW(to.c_str(), nullptr)) {
                return failure(to, "cannot be created");
            }
            return copyFolder(entry.get(), from, to);
        case EntryKind::plainFile:
            return copyContent(entry.get(), to);
        case EntryKind::other:
            break;
    }
    return shown(from) + ": a link, junction or hard-linked file, refused";
}

std::string copyFolder(HANDLE from, const fs::path& fromPath, const fs::path& toPath) {
    std::vector<std::wstring> names;
    if (!listFolder(from, names)) {
        return failure(fromPath, "cannot be listed");
    }
    for (const std::wstring& name : names) {
        if (std::string error = copyEntry(fromPath / name, toPath / name); !error.empty()) {
            return error;
        }
    }
    return {};
}

// Deletes through handles: a reparse point is removed itself, never what it
// leads to, and a folder's entries go while the folder is pinned.
void removeEntry(const fs::path& path) {
    const UniqueHandle entry = openPinned(path, GENERIC_READ | DELETE);
    if (!entry.valid()) {
        return;
    }
    if (kindOf(entry.get()) == EntryKind::folder) {
        std::vector<std::wstring> names;
        listFolder(entry.get(), names);
        for (const std::wstring& name : names) {
            removeEntry(path / name);
        }
    }
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(entry.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

std::wstring uniqueName() {
    unsigned char random[8] = {};
    if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return {};
    }
    wchar_t name[32] = {};
    std::swprintf(name, std::size(name), L"corvane-update-%02x%02x%02x%02x%02x%02x%02x%02x",
                  random[0], random[1], random[2], random[3], random[4], random[5], random[6],
                  random[7]);
    return name;
}

// Copies the pinned folder `from` into a new folder in `parent`; the new
// folder's path, or empty with the reason in `error`.
fs::path copyIntoNewFolder(HANDLE from, const fs::path& fromPath, const fs::path& parent,
                           std::string& error) {
    ipc::LocalMemory descriptor;
    const std::wstring name = uniqueName();
    if (name.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            kStagingDacl, SDDL_REVISION_1, descriptor.descriptorOut(), nullptr)) {
        error = failure(parent, "no name or access list for the copy");
        return {};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // Fails on an existing name: the folder is always one this call made.
    const fs::path staged = parent / name;
    if (!CreateDirectoryW(staged.c_str(), &attributes)) {
        error = failure(staged, "cannot be created");
        return {};
    }
    {
        const UniqueHandle to = openPinned(staged, GENERIC_READ);
        const fs::path toPath = to.valid() ? finalPath(to.get()) : fs::path();
        error = toPath.empty() ? failure(staged, "cannot be opened")
                               : copyFolder(from, fromPath, toPath);
    }
    if (!error.empty()) {
        removeEntry(staged);
        return {};
    }
    return staged;
}

}  // namespace

StagedUpdate stageUpdateFolder(const fs::path& source, const fs::path& parent) {
    StagedUpdate result;
    fs::path fromPath;
    {
        const UniqueHandle from = openPinned(source, GENERIC_READ);
        if (!from.valid()) {
            return {{}, failure(source, "cannot be opened")};
        }
        if (kindOf(from.get()) != EntryKind::folder) {
            return {{}, shown(source) + ": not a folder, refused"};
        }
        fromPath = finalPath(from.get());
        if (fromPath.empty()) {
            return {{}, failure(source, "cannot be resolved")};
        }
        result.folder = copyIntoNewFolder(from.get(), fromPath, parent, result.error);
    }
    // Only once the pin is gone can the folder be opened for deleting.
    if (result.error.empty()) {
        removeEntry(fromPath);
    }
    return result;
}

}  // namespace corvane
