#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QString>

// Recursive copy that merges a folder into an existing tree.
namespace platform::files {

// Copies source into destination (created with its parents when missing):
// contents, times and permission bits of files and folders, links followed.
// Goes on after a file that fails and gives a failure listing every one of
// them at the end. Refuses a source that contains the destination.
// `progress` follows the bytes of the files copied, out of the size of every
// file found in source.
base::Result<void> copy_tree(const QString& source, const QString& destination,
                             const base::ByteProgress& progress = {});

} // namespace platform::files
