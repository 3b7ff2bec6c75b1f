#include "platform/base/folder_in_use.h"

#include "platform/base/unique_handle.h"
#include "platform/base/win_path.h"

#include <utility>

namespace platform::base {

struct FolderInUse::Mark {
    UniqueHandle folder;
};

namespace {

// Backup semantics let a folder be opened at all.
UniqueHandle open_folder(const QString& native_path, DWORD access, DWORD sharing) {
    return UniqueHandle(CreateFileW(to_win32(native_path).c_str(), access, sharing, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

} // namespace

// Without FILE_SHARE_DELETE, no one may open the folder to delete it meanwhile.
FolderInUse::FolderInUse(const QString& native_path) {
    UniqueHandle folder =
        open_folder(native_path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (folder)
        mark_ = std::make_unique<Mark>(Mark{std::move(folder)});
}

FolderInUse::~FolderInUse() = default;

bool is_folder_in_use(const QString& native_path) {
    const UniqueHandle probe =
        open_folder(native_path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace platform::base
