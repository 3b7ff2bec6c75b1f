#include "platform/base/byte_progress.h"

#include <utility>

namespace platform::base {

namespace {

std::chrono::steady_clock::rep now_ticks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

constexpr std::chrono::steady_clock::rep interval_ticks =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(ThrottledProgress::interval)
        .count();

} // namespace

ThrottledProgress::ThrottledProgress(ByteProgress progress) : progress_(std::move(progress)) {}

bool ThrottledProgress::is_due() const {
    return now_ticks() >= next_due_.load(std::memory_order_relaxed);
}

// Acquiring the flag makes the count read next at least the one the previous
// reporter read. A thread that got here while that report was being made
// finds it no longer due.
bool ThrottledProgress::take_turn() {
    if (reporting_.test_and_set(std::memory_order_acquire))
        return false;
    if (is_due())
        return true;
    reporting_.clear(std::memory_order_release);
    return false;
}

void ThrottledProgress::report_and_end_turn(qint64 done, qint64 total) {
    progress_(done, total);
    next_due_.store(now_ticks() + interval_ticks, std::memory_order_relaxed);
    reporting_.clear(std::memory_order_release);
}

void ThrottledProgress::report_last(qint64 done, qint64 total) {
    if (is_wanted())
        progress_(done, total);
}

SharedByteCount::SharedByteCount(ByteProgress progress, qint64 total)
    : throttle_(std::move(progress)), total_(total) {}

} // namespace platform::base
