#pragma once

#include "platform/base/operation_error.h"
#include "platform/base/result.h"

#include <QString>

#include <filesystem>

// The few std::filesystem calls the extraction and the free-space check make,
// for the program's path texts. On Windows they go to Win32 in the "\\?\"
// form (to_win32), which takes a name as it is given, at any length: a plain
// path is trimmed of trailing dots and blanks and stops at 260 characters, and
// the C runtime under std::filesystem (its stat) refuses the "\\?\" form.
namespace platform::base::fs {

// What stands at the path: not_found where nothing does, none where it cannot
// be told. On Windows a link is not followed: its own kind is given.
[[nodiscard]] std::filesystem::file_type type_at(const QString& path);

[[nodiscard]] inline bool is_directory(const QString& path) {
    return type_at(path) == std::filesystem::file_type::directory;
}

// Makes one folder in an existing one; fails where anything already stands,
// a folder included, so that a caller learns whether this run made it.
Result<void, SystemProblem> create_directory(const QString& path);

// The room on the volume that holds the folder.
Result<std::filesystem::space_info, SystemProblem> space(const QString& folder);

} // namespace platform::base::fs
