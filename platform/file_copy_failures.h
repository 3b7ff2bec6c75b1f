#pragma once

#include "operation_error.h"

#include <QString>

// The failures both per-platform file copies report.
namespace file_copy {

// `message` holds %1 for the path and %2 for the system's words.
Failure source_unreadable(const QString& from, const SystemProblem& problem,
                          const QString& message);
Failure not_written(const QString& to, const SystemProblem& problem);
Failure temporary_not_created(const QString& to, const SystemProblem& problem);
Failure not_stamped(const QString& to, const SystemProblem& problem);
Failure not_replaced(const QString& to, const SystemProblem& problem);

} // namespace file_copy
