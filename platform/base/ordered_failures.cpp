/*
 * Gathers failures under a mutex and returns them sorted by position, with the lowest position
 * kept in an atomic for lock-free reads.
 */
#include "platform/base/ordered_failures.h"

#include <algorithm>

namespace platform::base {

void OrderedFailures::add(std::uint64_t position, Failure failure) {
    const std::lock_guard lock(mutex_);
    failures_.emplace_back(position, std::move(failure));
    // The lock held here keeps another add from slipping between check and store.
    if (position < first_position_.load(std::memory_order_relaxed))
        first_position_.store(position, std::memory_order_relaxed);
}

std::vector<Failure> OrderedFailures::in_order() {
    // Stable, so failures sharing a position keep the order they were added.
    std::stable_sort(failures_.begin(), failures_.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<Failure> ordered;
    ordered.reserve(failures_.size());
    for (auto& failure : failures_)
        ordered.push_back(std::move(failure.second));
    failures_.clear();
    return ordered;
}

} // namespace platform::base
