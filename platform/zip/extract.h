#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>
#include <QStringList>

// ZIP extraction (libzip) that keeps every write under the destination.
namespace platform::zip {

// The part of an archive to extract: for a pack, its game folder rather than
// the folder it came wrapped in.
struct ExtractScope {
    // Folders of the archive, '/' between components, as ArchiveItem paths
    // name them ("" for its root). An entry under one of them is written at
    // its path below it; other entries are skipped. Empty: the whole archive.
    QStringList roots;
    // Names directly in a root whose files and folders are not extracted.
    QStringList left_out;
};

// Extracts every entry of the archive at archive_path (a Windows path text)
// into destination, which must exist. The files are written on several
// threads, with the outcome of a pass in archive order: later entries win,
// and the failure given is that of the first failing entry. Files are
// written beside their target and renamed into place. `progress` follows the
// bytes of the files, out of the sum of their recorded sizes. Only the entries
// in `scope` are extracted, and only they count, in the free space asked for
// and in the progress.
base::Result<void> extract_all(const QString& archive_path, const QString& destination,
                               const base::ByteProgress& progress = {},
                               const ExtractScope& scope = {});

} // namespace platform::zip
