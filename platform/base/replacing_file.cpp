#include "platform/base/replacing_file.h"

#include "platform/base/temporary_files.h"
#include "platform/base/win_path.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace platform::base {

namespace {

#ifdef Q_OS_WIN
bool move_over(const QString& from, const QString& to) {
    return MoveFileExW(base::to_win32(from).c_str(), base::to_win32(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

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
#else
Result<void, SystemProblem> rename_over(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(native_filesystem_path(from), native_filesystem_path(to), error);
    if (error)
        return system_problem(error);
    return {};
}
#endif

} // namespace

ReplacingFile::ReplacingFile(const QString& target)
    : target_(target), file_(temporary_file_beside(QFileInfo(target).path())) {}

ReplacingFile::~ReplacingFile() {
    if (created_ && !replaced_)
        file_.remove();
}

// NewOnly refuses a name that exists, a link included, so nothing is ever
// written through a link planted at the temporary name. Unbuffered: callers
// write in large blocks already.
Result<void, SystemProblem> ReplacingFile::create() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return last_system_problem(file_.errorString());
    created_ = true;
    return {};
}

// A disk that fills up part-way through a write first shows as a short write
// with no error recorded; writing the rest is what brings out the reason.
Result<void, SystemProblem> ReplacingFile::write(const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file_.write(data, size);
        if (written <= 0)
            return last_system_problem(file_.errorString());
        data += written;
        size -= written;
    }
    return {};
}

Result<void, SystemProblem> ReplacingFile::finish_writing() {
    file_.close();
    if (file_.error() != QFileDevice::NoError)
        return last_system_problem(file_.errorString());
    return {};
}

// A rename replaces the directory entry itself, so a link at the target is
// replaced rather than followed.
Result<void, SystemProblem> ReplacingFile::replace_target() {
    if (Result<void, SystemProblem> renamed = rename_over(file_.fileName(), target_); !renamed)
        return renamed;
    replaced_ = true;
    return {};
}

} // namespace platform::base
