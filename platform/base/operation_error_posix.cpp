#include "platform/base/operation_error.h"

#include <cerrno>

namespace platform::base {

// Qt reports a file's failure as text only; the code behind it is still the
// system's last one when asked straight after.
SystemProblem last_system_problem(const QString& words) {
    return {words, cause_of_errno(errno)};
}

SystemProblem system_problem(const std::error_code& error) {
    return {QString::fromStdString(error.message()),
            cause_of_errno(error.default_error_condition().value())};
}

} // namespace platform::base
