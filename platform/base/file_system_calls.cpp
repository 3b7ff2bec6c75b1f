#include "platform/base/file_system_calls.h"

#include "platform/base/win_path.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform::base::fs {

#ifdef Q_OS_WIN

namespace {

std::error_code last_windows_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

bool names_nothing(const std::error_code& error) {
    switch (error.value()) {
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

std::filesystem::file_status status(const QString& path, std::error_code& error) {
    const DWORD attributes = GetFileAttributesW(to_win32(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = last_windows_error();
        return std::filesystem::file_status(names_nothing(error)
                                                ? std::filesystem::file_type::not_found
                                                : std::filesystem::file_type::none);
    }
    error.clear();
    return std::filesystem::file_status((attributes & FILE_ATTRIBUTE_DIRECTORY)
                                            ? std::filesystem::file_type::directory
                                            : std::filesystem::file_type::regular);
}

bool create_directory(const QString& path, std::error_code& error) {
    if (CreateDirectoryW(to_win32(path).c_str(), nullptr)) {
        error.clear();
        return true;
    }
    error = last_windows_error();
    if (error.value() == ERROR_ALREADY_EXISTS && is_directory(path))
        error.clear();
    return false;
}

// GetDiskFreeSpaceExW wants a folder ending in a separator.
std::filesystem::space_info space(const QString& folder, std::error_code& error) {
    std::wstring path = to_win32(folder);
    if (!path.ends_with(L'\\'))
        path += L'\\';
    ULARGE_INTEGER available{};
    ULARGE_INTEGER capacity{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &capacity, &free)) {
        error = last_windows_error();
        constexpr auto unknown = static_cast<std::uintmax_t>(-1);
        return {unknown, unknown, unknown};
    }
    error.clear();
    return {capacity.QuadPart, free.QuadPart, available.QuadPart};
}

#else

std::filesystem::file_status status(const QString& path, std::error_code& error) {
    return std::filesystem::status(to_filesystem_path(path), error);
}

bool create_directory(const QString& path, std::error_code& error) {
    return std::filesystem::create_directory(to_filesystem_path(path), error);
}

std::filesystem::space_info space(const QString& folder, std::error_code& error) {
    return std::filesystem::space(to_filesystem_path(folder), error);
}

#endif

bool is_directory(const QString& path) {
    std::error_code error;
    return std::filesystem::is_directory(status(path, error));
}

} // namespace platform::base::fs
