#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/result.h"

#include <QString>

namespace platform::base {

// Moves the file at `from` over `to` (native paths, one volume), replacing
// whatever stands at `to`, a link included, in one step.
Result<void, SystemProblem> rename_over(const QString& from, const QString& to);

} // namespace platform::base
