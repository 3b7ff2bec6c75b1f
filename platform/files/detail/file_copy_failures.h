#pragma once

#include "platform/base/operation_error.h"

#include <QString>

// The failures both per-platform file copies report.
namespace platform::files {

// `message` holds %1 for the path and %2 for the system's words.
base::Failure source_unreadable(const QString& from, const base::SystemProblem& problem,
                                const QString& message);
base::Failure not_written(const QString& to, const base::SystemProblem& problem);
base::Failure temporary_not_created(const QString& to, const base::SystemProblem& problem);
base::Failure not_stamped(const QString& to, const base::SystemProblem& problem);
base::Failure not_replaced(const QString& to, const base::SystemProblem& problem);

} // namespace platform::files
