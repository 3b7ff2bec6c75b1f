#include "platform/base/system_rules.h"

namespace platform::base {

bool file_names_ignore_case() {
    return true;
}

} // namespace platform::base
