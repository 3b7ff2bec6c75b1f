/*
 * Reads a folder's times and permission bits, gives them to another folder and tells whether two
 * stamps belong to the same folder, with one implementation for Windows and one for POSIX systems.
 * The tree copy reads a stamp before it lists a folder, compares its identity with the open
 * folders and the destination to stop link loops, and applies it once the copied folder is
 * complete. Failures carry the path and the system's reason.
 */
#include "platform/files/detail/folder_stamp.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "platform/base/win_path.h"

#include <system_error>
#else
#include <cerrno>
#include <fcntl.h>
#endif

namespace platform::files {

namespace {

// Folder stamps give the system's words only.
base::Failure stamp_failure(base::FailureKind kind, const QString& native_path,
                            const QString& message, const QString& reason) {
    // Both places are filled in one pass, so a path that itself contains "%2" is left as it is.
    return {.kind = kind, .path = native_path, .detail = message.arg(native_path, reason)};
}

base::Failure not_read(const QString& native_path, const QString& message, const QString& reason) {
    return stamp_failure(base::FailureKind::source_unreadable, native_path, message, reason);
}

base::Failure not_applied(const QString& native_path, const QString& reason) {
    return stamp_failure(base::FailureKind::stamp_not_set, native_path,
                         QStringLiteral("cannot set the times and permissions of \"%1\" (%2)"),
                         reason);
}

#ifdef Q_OS_WIN
// Reads the calling thread's last error, so it has to run before another system call can replace
// it.
QString system_reason() {
    return QString::fromStdString(std::system_category().message(int(GetLastError())));
}
#endif

} // namespace

#ifdef Q_OS_WIN

base::Result<FolderStamp> read_folder_stamp(const QString& native_path, const QString& message) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(base::to_win32(native_path).c_str(), GetFileExInfoStandard, &data))
        return not_read(native_path, message, system_reason());
    const QFileInfo info(native_path);
    return FolderStamp{data.ftLastAccessTime, data.ftLastWriteTime, info.permissions(),
                       info.canonicalFilePath()};
}

FolderIdentity identity_of(const FolderStamp& stamp) {
    return {stamp.canonical_path};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const {
    // Paths that differ only in case, such as C:/Data and c:/data, count as one folder.
    return canonical_path.compare(other.canonical_path, Qt::CaseInsensitive) == 0;
}

// A folder is opened for its times only with backup semantics, which the C
// runtime's utime (and so std::filesystem) does not ask for.
base::Result<void> apply_folder_stamp(const QString& native_path, const FolderStamp& stamp) {
    const HANDLE folder = CreateFileW(base::to_win32(native_path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return not_applied(native_path, system_reason());
    // The null pointer stands for the creation time, which stays as it is.
    const bool stamped = SetFileTime(folder, nullptr, &stamp.accessed, &stamp.written);
    // Taken before CloseHandle, which may overwrite the last error.
    const QString reason = stamped ? QString() : system_reason();
    CloseHandle(folder);
    if (!stamped)
        return not_applied(native_path, reason);
    if (!QFile::setPermissions(native_path, stamp.permissions))
        return not_applied(native_path, QStringLiteral("the read-only attribute could not be set"));
    return {};
}

#else

FolderIdentity identity_of(const FolderStamp& stamp) {
    return {stamp.status.st_dev, stamp.status.st_ino};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const {
    // An inode number is unique only within its device, so both have to match.
    return device == other.device && inode == other.inode;
}

base::Result<FolderStamp> read_folder_stamp(const QString& native_path, const QString& message) {
    FolderStamp stamp;
    if (::stat(QFile::encodeName(native_path).constData(), &stamp.status) != 0)
        return not_read(native_path, message, qt_error_string(errno));
    return stamp;
}

base::Result<void> apply_folder_stamp(const QString& native_path, const FolderStamp& stamp) {
    const QByteArray encoded_path = QFile::encodeName(native_path);
    const timespec times[2] = {stamp.status.st_atim, stamp.status.st_mtim};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 040755
    // becomes 0755. A failed chmod leaves the times untouched, and errno then belongs to whichever
    // call failed.
    if (::chmod(encoded_path.constData(), stamp.status.st_mode & 07777) != 0 ||
        ::utimensat(AT_FDCWD, encoded_path.constData(), times, 0) != 0)
        return not_applied(native_path, qt_error_string(errno));
    return {};
}

#endif

} // namespace platform::files
