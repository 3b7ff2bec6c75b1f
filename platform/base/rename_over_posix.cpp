#include "platform/base/rename_over.h"

#include "platform/base/win_path.h"

#include <filesystem>
#include <system_error>

namespace platform::base {

Result<void, SystemProblem> rename_over(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(native_filesystem_path(from), native_filesystem_path(to), error);
    if (error)
        return system_problem(error);
    return {};
}

} // namespace platform::base
