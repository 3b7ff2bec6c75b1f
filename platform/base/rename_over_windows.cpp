#include "platform/base/rename_over.h"

#include "platform/base/win_path.h"

#include <qt_windows.h>

#include <system_error>

namespace platform::base {

namespace {

bool move_over(const QString& from, const QString& to) {
    return MoveFileExW(base::to_win32(from).c_str(), base::to_win32(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace

// Windows refuses to replace a read-only file, or one another program holds
// open (the game, the launcher, an antivirus scan). A read-only target is
// replaced as it is on other systems; an open one is named in the reason.
Result<void, SystemProblem> rename_over(const QString& from, const QString& to) {
    if (move_over(from, to))
        return {};
    DWORD error = GetLastError();
    const std::wstring target = base::to_win32(to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        if (move_over(from, to))
            return {};
        error = GetLastError();
        SetFileAttributesW(target.c_str(), attributes);
    }
    const QString words = QString::fromStdString(std::system_category().message(int(error)));
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        error == ERROR_ACCESS_DENIED)
        return SystemProblem{words, Cause::in_use};
    return system_problem(std::error_code(int(error), std::system_category()));
}

} // namespace platform::base
