#include "platform/base/unique_descriptor.h"

#include <io.h>

namespace platform::base {

void close_descriptor(int descriptor) noexcept {
    _close(descriptor);
}

} // namespace platform::base
