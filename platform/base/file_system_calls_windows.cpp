#include "platform/base/file_system_calls.h"

#include "platform/base/win_path.h"

#include <windows.h>

#include <system_error>

namespace platform::base::fs {

namespace {

std::error_code last_windows_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

bool names_nothing(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return true;
    default:
        return false;
    }
}

} // namespace

std::filesystem::file_type type_at(const QString& path) {
    const DWORD attributes = GetFileAttributesW(to_win32(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return names_nothing(GetLastError()) ? std::filesystem::file_type::not_found
                                             : std::filesystem::file_type::none;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? std::filesystem::file_type::directory
                                                   : std::filesystem::file_type::regular;
}

Result<void, SystemProblem> create_directory(const QString& path) {
    if (CreateDirectoryW(to_win32(path).c_str(), nullptr))
        return {};
    return system_problem(last_windows_error());
}

// GetDiskFreeSpaceExW wants a folder ending in a separator.
Result<std::filesystem::space_info, SystemProblem> space(const QString& folder) {
    std::wstring path = to_win32(folder);
    if (!path.ends_with(L'\\'))
        path += L'\\';
    ULARGE_INTEGER available{};
    ULARGE_INTEGER capacity{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &capacity, &free))
        return system_problem(last_windows_error());
    return std::filesystem::space_info{capacity.QuadPart, free.QuadPart, available.QuadPart};
}

} // namespace platform::base::fs
