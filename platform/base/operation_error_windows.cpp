#include "platform/base/operation_error.h"

#include <qt_windows.h>

#include <cerrno>

namespace platform::base {

namespace {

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

} // namespace

// Qt reports a file's failure as text only; the code behind it is still the
// system's last one when asked straight after. Qt's files go through the
// Win32 calls, whose code is not errno.
SystemProblem last_system_problem(const QString& words) {
    const Cause cause = cause_of_windows_error(GetLastError());
    return {words, cause != Cause::other ? cause : cause_of_errno(errno)};
}

SystemProblem system_problem(const std::error_code& error) {
    const QString words = QString::fromStdString(error.message());
    if (error.category() == std::system_category())
        return {words, cause_of_windows_error(static_cast<DWORD>(error.value()))};
    return {words, cause_of_errno(error.default_error_condition().value())};
}

} // namespace platform::base
