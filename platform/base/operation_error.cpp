#include "platform/base/operation_error.h"

#include <cerrno>

namespace platform::base {

Cause cause_of_errno(int code) {
    switch (code) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return Cause::disk_full;
    case EACCES:
    case EPERM:
    case EROFS:
        return Cause::permission_denied;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return Cause::in_use;
    case ENOENT:
        return Cause::not_found;
    default:
        return Cause::other;
    }
}

// The cause is read before the words: finding them may make calls of its own.
SystemProblem last_system_problem() {
    const Cause cause = last_system_problem(QString()).cause;
    return {qt_error_string(), cause};
}

Failure file_failure(FailureKind kind, const QString& path, const SystemProblem& problem,
                     const QString& detail) {
    return {.kind = kind, .cause = problem.cause, .path = path, .detail = detail};
}

} // namespace platform::base
