#pragma once

#include "byte_progress.h"

#include <QString>

// ZIP extraction (libzip) that keeps every write under the destination.
namespace zip_extract {

// Components of an archive entry name that are safe to create under a
// destination: split on '\' and '/', drive/share prefixes, leading separators,
// empty, "." and ".." components dropped. With windows_rules, the characters
// : < > | " ? * become '_' and trailing dots and blanks are removed from every
// component (components left empty are dropped). Returns "" when nothing is left.
QString clean_entry_name(const QString& entry_name, bool windows_rules);

// Extracts every entry of the archive at archive_path (a Windows path text)
// into destination, which must exist. The files are written on several
// threads, with the outcome of a pass in archive order: later entries win,
// and the failure thrown is that of the first failing entry. Files are
// written beside their target and renamed into place. `progress` follows the
// bytes of the files, out of the sum of their recorded sizes. Throws
// OperationError.
void extract_all(const QString& archive_path, const QString& destination,
                 const ByteProgress& progress = {});

} // namespace zip_extract
