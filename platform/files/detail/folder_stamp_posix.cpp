/*
 * Keeps a folder's whole stat result as its stamp, from which both the identity and the values
 * given to the copy are taken.
 */
#include "platform/files/detail/folder_stamp.h"
#include "platform/files/detail/folder_stamp_failures.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>

namespace platform::files {

FolderIdentity identity_of(const FolderStamp& stamp) {
    return {stamp.status.st_dev, stamp.status.st_ino};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const {
    // Both are compared because an inode number is unique only within one device.
    return device == other.device && inode == other.inode;
}

base::Result<FolderStamp> read_folder_stamp(const QString& native_path, const QString& message) {
    FolderStamp stamp;
    if (::stat(QFile::encodeName(native_path).constData(), &stamp.status) != 0)
        return stamp_not_read(native_path, message, qt_error_string(errno));
    return stamp;
}

base::Result<void> apply_folder_stamp(const QString& native_path, const FolderStamp& stamp) {
    const QByteArray encoded_path = QFile::encodeName(native_path);
    // utimensat expects the access time first, then the modification time.
    const timespec times[2] = {stamp.status.st_atim, stamp.status.st_mtim};
    // The mask drops the file type bits from st_mode: 040755 becomes 0755. If utimensat then
    // fails, the new mode stays in place.
    if (::chmod(encoded_path.constData(), stamp.status.st_mode & 07777) != 0 ||
        ::utimensat(AT_FDCWD, encoded_path.constData(), times, 0) != 0)
        return stamp_not_applied(native_path, qt_error_string(errno));
    return {};
}

} // namespace platform::files
