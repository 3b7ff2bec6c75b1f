#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/replacing_file.h"
#include "platform/base/result.h"

#include <QFile>
#include <QString>

#include <functional>

// The steps both per-platform file copies take to write a new copy: only how
// the bytes travel and how the times and bits are given depend on the system.
namespace platform::files {

using CopyContents = std::function<base::Result<void>(base::ReplacingFile& output)>;
// Gives the open new file its times and permission bits.
using StampFile = std::function<base::SystemProblem(QFile& file)>;

// Writes the new contents beside `to` (native), stamps them and moves them
// over `to`.
base::Result<void> write_new_copy(const QString& to, const CopyContents& copy_contents,
                                  const StampFile& stamp);

// One piece of the contents, written whole.
base::Result<void> write_piece(base::ReplacingFile& output, const char* data, qint64 size,
                               const QString& to);

} // namespace platform::files
