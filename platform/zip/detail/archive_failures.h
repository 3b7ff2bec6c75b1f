#pragma once

#include "platform/base/operation_error.h"

#include <QString>

// How failures of the archive as a whole are worded: in libzip's words,
// whichever part read the archive, so that a reason reads the same for every
// entry and every method.
namespace platform::zip {

// A path as a failure's technical detail shows it: quoted, in the file
// system's form.
QString shown(const QString& path);

// libzip's words for one of its error codes (ZIP_ER_*), with the system's
// error number where the code takes one.
QString libzip_reason(int zip_error, int system_error = 0);

// "Cannot open the archive <path>: <libzip's words>."
base::Failure archive_failure(const QString& archive_path, int zip_error, int system_error = 0);

} // namespace platform::zip
