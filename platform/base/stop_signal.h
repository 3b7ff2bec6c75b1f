#pragma once

#include "platform/base/operation_error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::base {

// The player's Cancel, seen by every thread of a run: the job's, the pool's
// and libcurl's callbacks. A run checks it between pieces of work and stops
// with a cancelled failure, so that its usual clean-up (temporary files, the
// download folder) runs as for any other failure; no thread is ever killed.
class StopSignal {
public:
    void request();
    void clear();
    bool requested() const { return requested_.load(std::memory_order_relaxed); }
    // Waits for duration, or less when a stop is requested meanwhile; true
    // when it was.
    bool wait_for(std::chrono::milliseconds duration) const;

private:
    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// The one signal of the process: a process runs one install at a time, and
// threading a signal through every layer's calls would say no more.
StopSignal& run_stop_signal();

// FailureKind::cancelled, for the step that noticed it.
Failure cancelled_failure(const QString& step);

} // namespace platform::base
