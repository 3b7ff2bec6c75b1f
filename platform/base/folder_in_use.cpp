#include "platform/base/folder_in_use.h"

#include "platform/base/win_path.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace platform::base {

#ifdef Q_OS_WIN

namespace {

// Backup semantics let a folder be opened at all.
HANDLE open_folder(const QString& native_path, DWORD access, DWORD sharing) {
    return CreateFileW(to_win32(native_path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

// Without FILE_SHARE_DELETE, no one may open the folder to delete it meanwhile.
FolderInUse::FolderInUse(const QString& native_path)
    : handle_(open_folder(native_path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE)) {}

FolderInUse::~FolderInUse() {
    if (is_held())
        CloseHandle(handle_);
}

bool FolderInUse::is_held() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

bool is_folder_in_use(const QString& native_path) {
    const HANDLE probe =
        open_folder(native_path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (probe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return false;
}

#else

namespace {

int open_folder(const QString& native_path) {
    return ::open(QFile::encodeName(native_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

// A lock belongs to the open folder, not to the process's other openings of
// it, so a probe from this same process sees it too.
FolderInUse::FolderInUse(const QString& native_path) : descriptor_(open_folder(native_path)) {
    if (descriptor_ >= 0 && ::flock(descriptor_, LOCK_SH | LOCK_NB) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

FolderInUse::~FolderInUse() {
    if (is_held())
        ::close(descriptor_);
}

bool FolderInUse::is_held() const {
    return descriptor_ >= 0;
}

bool is_folder_in_use(const QString& native_path) {
    const int probe = open_folder(native_path);
    if (probe < 0)
        return false;
    const bool in_use = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
    return in_use;
}

#endif

} // namespace platform::base
