#pragma once

#include "platform/base/result.h"

#include <QString>

#ifdef Q_OS_WIN
#include <QFileDevice>

#include <qt_windows.h>
#else
#include <sys/stat.h>
#endif

namespace platform::files {

// The times and permission bits of a folder, read from a source folder and
// given to its copy. Windows keeps only the read-only attribute of the
// permission bits.
struct FolderStamp {
#ifdef Q_OS_WIN
    FILETIME accessed;
    FILETIME written;
    QFileDevice::Permissions permissions;
    QString canonical_path;
#else
    struct stat status;
#endif
};

// What tells one folder from another however it is reached, links included:
// the device and inode here, the canonical path on Windows, which has no
// cheap equivalent through Qt.
struct FolderIdentity {
#ifdef Q_OS_WIN
    QString canonical_path;
#else
    dev_t device;
    ino_t inode;
#endif
    bool operator==(const FolderIdentity& other) const;
};

FolderIdentity identity_of(const FolderStamp& stamp);

// Both take a native path and follow links. A folder whose stamp cannot be
// read is one the copy cannot read; `message` holds %1 for the path and %2 for
// the system's words.
base::Result<FolderStamp> read_folder_stamp(const QString& native_path, const QString& message);
base::Result<void> apply_folder_stamp(const QString& native_path, const FolderStamp& stamp);

} // namespace platform::files
