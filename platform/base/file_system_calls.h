#pragma once

#include <QString>

#include <filesystem>
#include <system_error>

// The few std::filesystem calls the extraction and the free-space check make,
// for the program's path texts. On Windows they go to Win32 in the "\\?\"
// form (to_win32), which takes a name as it is given, at any length: a plain
// path is trimmed of trailing dots and blanks and stops at 260 characters, and
// the C runtime under std::filesystem (its stat) refuses the "\\?\" form.
namespace platform::base::fs {

// What stands at the path. On Windows a link is not followed: its own kind is
// given.
std::filesystem::file_status status(const QString& path, std::error_code& error);

bool is_directory(const QString& path);

// Makes one folder in an existing one; false with no error when a folder is
// already there.
bool create_directory(const QString& path, std::error_code& error);

// The room on the volume that holds the folder.
std::filesystem::space_info space(const QString& folder, std::error_code& error);

} // namespace platform::base::fs
