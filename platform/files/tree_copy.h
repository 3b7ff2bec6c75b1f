#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>
#include <QStringList>

// Recursive copy that merges a folder into an existing tree.
namespace platform::files {

// Copies source into destination (created with its parents when missing):
// contents, times and permission bits of files and folders, links followed.
// Goes on after a file that fails and gives a failure listing every one of
// them at the end. Refuses a source that contains the destination.
// `progress` follows the bytes of the files copied, out of the size of every
// file found in source. The names left_out, at the top of source, are
// neither copied nor counted.
base::Result<void> copy_tree(const QString& source, const QString& destination,
                             const base::ByteProgress& progress = {},
                             const QStringList& left_out = {});

} // namespace platform::files
