/*
 * Turns a system problem into a failure that carries its kind, the path and a readable message.
 */
#include "file_copy_failures.h"

namespace file_copy {

// The caller gives the wording, since opening and reading can fail separately. Both places are
// filled in one pass, so a path that itself holds "%2" stays as it is.
Failure source_unreadable(const QString& from, const SystemProblem& problem,
                          const QString& message) {
    return file_failure(FailureKind::source_unreadable, from, problem,
                        message.arg(from, problem.words));
}

Failure not_written(const QString& to, const SystemProblem& problem) {
    return file_failure(FailureKind::file_not_written, to, problem,
                        QStringLiteral("cannot write \"%1\" (%2)").arg(to, problem.words));
}

// Shares its kind with not_written, so only the message tells the two apart. The path is the
// target's, not the temporary file's.
Failure temporary_not_created(const QString& to, const SystemProblem& problem) {
    return file_failure(
        FailureKind::file_not_written, to, problem,
        QStringLiteral("cannot create a temporary file beside \"%1\" (%2)").arg(to, problem.words));
}

Failure not_stamped(const QString& to, const SystemProblem& problem) {
    return file_failure(FailureKind::stamp_not_set, to, problem,
                        QStringLiteral("cannot set the times and permissions of \"%1\" (%2)")
                            .arg(to, problem.words));
}

Failure not_replaced(const QString& to, const SystemProblem& problem) {
    return file_failure(FailureKind::file_not_replaced, to, problem,
                        QStringLiteral("cannot replace \"%1\" (%2)").arg(to, problem.words));
}

} // namespace file_copy
