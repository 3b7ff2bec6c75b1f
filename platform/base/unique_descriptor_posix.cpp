#include "platform/base/unique_descriptor.h"

#include <unistd.h>

namespace platform::base {

void close_descriptor(int descriptor) noexcept {
    ::close(descriptor);
}

} // namespace platform::base
