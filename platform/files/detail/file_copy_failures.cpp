/*
 * Builds the failures of a file copy, pairing each step that can go wrong with a kind, the path
 * concerned and a message that ends in the system's words.
 */
#include "platform/files/detail/file_copy_failures.h"

namespace platform::files {

// The kind covers opening, reading times and reading contents alike; the caller's message says
// which. The two-argument arg() replaces both marks at once, so a "%2" inside the path is not
// taken for a mark.
base::Failure source_unreadable(const QString& from, const base::SystemProblem& problem,
                                const QString& message) {
    return base::file_failure(base::FailureKind::source_unreadable, from, problem,
                              message.arg(from, problem.words));
}

base::Failure not_written(const QString& to, const base::SystemProblem& problem) {
    return base::file_failure(base::FailureKind::file_not_written, to, problem,
                              QStringLiteral("cannot write \"%1\" (%2)").arg(to, problem.words));
}

// Reported as file_not_written, the same kind as a failed write, and with the target's path, as
// the user knows nothing of the temporary name.
base::Failure temporary_not_created(const QString& to, const base::SystemProblem& problem) {
    return base::file_failure(
        base::FailureKind::file_not_written, to, problem,
        QStringLiteral("cannot create a temporary file beside \"%1\" (%2)").arg(to, problem.words));
}

base::Failure not_stamped(const QString& to, const base::SystemProblem& problem) {
    return base::file_failure(base::FailureKind::stamp_not_set, to, problem,
                              QStringLiteral("cannot set the times and permissions of \"%1\" (%2)")
                                  .arg(to, problem.words));
}

base::Failure not_replaced(const QString& to, const base::SystemProblem& problem) {
    return base::file_failure(base::FailureKind::file_not_replaced, to, problem,
                              QStringLiteral("cannot replace \"%1\" (%2)").arg(to, problem.words));
}

} // namespace platform::files
