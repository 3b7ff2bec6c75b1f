#include "platform/base/operation_error.h"

#include <cerrno>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace platform::base {

namespace {

#ifdef Q_OS_WIN
Cause cause_of_windows_error(DWORD code) {
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Cause::disk_full;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return Cause::permission_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Cause::in_use;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Cause::not_found;
    default:
        return Cause::other;
    }
}
#endif

} // namespace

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

// Qt reports a file's failure as text only; the code behind it is still the
// system's last one when asked straight after. On Windows Qt's files go
// through the Win32 calls, whose code is not errno.
SystemProblem last_system_problem(const QString& words) {
#ifdef Q_OS_WIN
    const Cause cause = cause_of_windows_error(GetLastError());
    return {words, cause != Cause::other ? cause : cause_of_errno(errno)};
#else
    return {words, cause_of_errno(errno)};
#endif
}

// The cause is read before the words: finding them may make calls of its own.
SystemProblem last_system_problem() {
    const Cause cause = last_system_problem(QString()).cause;
    return {qt_error_string(), cause};
}

SystemProblem system_problem(const std::error_code& error) {
    const QString words = QString::fromStdString(error.message());
#ifdef Q_OS_WIN
    if (error.category() == std::system_category())
        return {words, cause_of_windows_error(static_cast<DWORD>(error.value()))};
#endif
    return {words, cause_of_errno(error.default_error_condition().value())};
}

Failure file_failure(FailureKind kind, const QString& path, const SystemProblem& problem,
                     const QString& detail) {
    return {.kind = kind, .cause = problem.cause, .path = path, .detail = detail};
}

} // namespace platform::base
