#include "platform/base/file_system_calls.h"

#include "platform/base/win_path.h"

#include <system_error>

namespace platform::base::fs {

std::filesystem::file_type type_at(const QString& path) {
    std::error_code error;
    return std::filesystem::status(to_filesystem_path(path), error).type();
}

Result<void, SystemProblem> create_directory(const QString& path) {
    std::error_code error;
    if (std::filesystem::create_directory(to_filesystem_path(path), error))
        return {};
    // A folder already there is no error to std::filesystem.
    return system_problem(error ? error : std::make_error_code(std::errc::file_exists));
}

Result<std::filesystem::space_info, SystemProblem> space(const QString& folder) {
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(to_filesystem_path(folder), error);
    if (error)
        return system_problem(error);
    return space;
}

} // namespace platform::base::fs
