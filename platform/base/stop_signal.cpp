#include "platform/base/stop_signal.h"

namespace platform::base {

void StopSignal::request() {
    {
        const std::lock_guard lock(mutex_);
        requested_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

void StopSignal::clear() {
    const std::lock_guard lock(mutex_);
    requested_.store(false, std::memory_order_relaxed);
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return requested(); });
}

StopSignal& run_stop_signal() {
    static StopSignal signal;
    return signal;
}

Failure cancelled_failure(const QString& step) {
    return {.kind = FailureKind::cancelled,
            .detail = QStringLiteral("Cancelled by the player during %1").arg(step)};
}

} // namespace platform::base
