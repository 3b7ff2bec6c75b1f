#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>

// ZIP extraction (libzip) that keeps every write under the destination.
namespace platform::zip {

// Extracts every entry of the archive at archive_path (a Windows path text)
// into destination, which must exist. The files are written on several
// threads, with the outcome of a pass in archive order: later entries win,
// and the failure given is that of the first failing entry. Files are
// written beside their target and renamed into place. `progress` follows the
// bytes of the files, out of the sum of their recorded sizes.
base::Result<void> extract_all(const QString& archive_path, const QString& destination,
                               const base::ByteProgress& progress = {});

} // namespace platform::zip
