/*
 * Reads and applies folder times and permission bits, and compares folders by identity, separately
 * for Windows and POSIX systems. Reading and applying both return the reason for a failure as
 * text, and an empty text means success, so callers have to test it before relying on the stamp.
 */
#include "folder_stamp.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <system_error>
#else
#include <cerrno>
#include <fcntl.h>
#endif

#ifdef Q_OS_WIN

QString read_folder_stamp(const QString& native_path, FolderStamp& stamp) {
    const QFileInfo info(native_path);
    std::error_code error;
    // The stamp is overwritten even when the write time cannot be read; only the returned text
    // tells the caller not to use it.
    stamp = {std::filesystem::last_write_time(info.filesystemFilePath(), error), info.permissions(),
             info.canonicalFilePath()};
    return error ? QString::fromStdString(error.message()) : QString();
}

FolderIdentity identity_of(const FolderStamp& stamp) {
    return {stamp.canonical_path};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const {
    return canonical_path.compare(other.canonical_path, Qt::CaseInsensitive) == 0;
}

QString apply_folder_stamp(const QString& native_path, const FolderStamp& stamp) {
    std::error_code error;
    // A failure here returns before the permissions are touched.
    std::filesystem::last_write_time(QFileInfo(native_path).filesystemFilePath(), stamp.written,
                                     error);
    if (error)
        return QString::fromStdString(error.message());
    if (!QFile::setPermissions(native_path, stamp.permissions))
        return QStringLiteral("the read-only attribute could not be set");
    return {};
}

#else

FolderIdentity identity_of(const FolderStamp& stamp) {
    return {stamp.status.st_dev, stamp.status.st_ino};
}

bool FolderIdentity::operator==(const FolderIdentity& other) const {
    return device == other.device && inode == other.inode;
}

QString read_folder_stamp(const QString& native_path, FolderStamp& stamp) {
    if (::stat(QFile::encodeName(native_path).constData(), &stamp.status) != 0)
        return qt_error_string(errno);
    return {};
}

QString apply_folder_stamp(const QString& native_path, const FolderStamp& stamp) {
    const QByteArray encoded_path = QFile::encodeName(native_path);
    const timespec times[2] = {stamp.status.st_atim, stamp.status.st_mtim};
    // Only the low twelve bits are permissions; a mode of 040700 is applied as 0700. The times are
    // set only if chmod succeeded.
    if (::chmod(encoded_path.constData(), stamp.status.st_mode & 07777) != 0 ||
        ::utimensat(AT_FDCWD, encoded_path.constData(), times, 0) != 0)
        return qt_error_string(errno);
    return {};
}

#endif
