/*
 * Reads a folder's times through Win32 and its permissions and canonical path through Qt, and
 * gives the times and permissions to another folder. The times stay FILETIME values from reading
 * to writing, so they keep their 100 ns steps. Win32 failures are put into words by system_reason.
 */
#include "platform/files/detail/folder_stamp.h"
#include "platform/files/detail/folder_stamp_failures.h"

#include "platform/base/system_rules.h"
#include "platform/base/unique_handle.h"
#include "platform/base/win_path.h"

#include <QFile>
#include <QFileInfo>

#include <system_error>

namespace platform::files {

namespace {

// Must be called straight after the failed call, since a later system call may overwrite the
// thread's last error.
QString system_reason() {
    return QString::fromStdString(std::system_category().message(int(GetLastError())));
}

} // namespace

base::Result<FolderStamp> read_folder_stamp(const QString& native_path, const QString& message) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(base::to_win32(native_path).c_str(), GetFileExInfoStandard, &data))
        return stamp_not_read(native_path, message, system_reason());
    const QFileInfo info(native_path);
    // The canonical path is resolved here, once, so identity_of and the comparison need no further
    // file access.
    return FolderStamp{data.ftLastAccessTime, data.ftLastWriteTime, info.permissions(),
                       info.canonicalFilePath()};
}

FolderIdentity identity_of(const FolderStamp& stamp) {
    return {stamp.canonical_path};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const {
    // Case counts only as far as base::file_name_case() says, so paths are matched by that one
    // rule.
    return canonical_path.compare(other.canonical_path, base::file_name_case()) == 0;
}

// A folder is opened for its times only with backup semantics, which the C
// runtime's utime (and so std::filesystem) does not ask for.
base::Result<void> apply_folder_stamp(const QString& native_path, const FolderStamp& stamp) {
    const base::UniqueHandle folder(
        CreateFileW(base::to_win32(native_path).c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return stamp_not_applied(native_path, system_reason());
    // The null pointer leaves the folder's creation time as it is.
    if (!SetFileTime(folder.get(), nullptr, &stamp.accessed, &stamp.written))
        return stamp_not_applied(native_path, system_reason());
    // Goes by path through Qt, not through the handle, and reports a fixed reason instead of the
    // last error. The times are already set if this fails.
    if (!QFile::setPermissions(native_path, stamp.permissions))
        return stamp_not_applied(native_path,
                                 QStringLiteral("the read-only attribute could not be set"));
    return {};
}

} // namespace platform::files
