#pragma once

#include "platform/base/operation_error.h"

#include <QString>

// What both systems' folder stamps say when they fail: the system's words only.
namespace platform::files {

// `message` holds %1 for the path and %2 for the system's words.
base::Failure stamp_not_read(const QString& native_path, const QString& message,
                             const QString& reason);
base::Failure stamp_not_applied(const QString& native_path, const QString& reason);

} // namespace platform::files
