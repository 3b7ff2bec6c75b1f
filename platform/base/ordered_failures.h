#pragma once

#include "platform/base/operation_error.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::base {

// Failures met by tasks on several threads, in whatever order they finish;
// each comes with the place of its task in the order of a walk (a tree's
// walk, an archive's entries), and they are given back in that order, so the
// same input always gives the same report.
class OrderedFailures {
public:
    void add(std::uint64_t position, Failure failure);

    // Whether position comes before that of every failure added so far: work
    // after a failure that stops everything need not be begun.
    bool comes_before_first(std::uint64_t position) const {
        return position < first_position_.load(std::memory_order_relaxed);
    }

    // Once every task has ended.
    std::vector<Failure> in_order();

private:
    std::mutex mutex_;
    std::atomic<std::uint64_t> first_position_{std::numeric_limits<std::uint64_t>::max()};
    std::vector<std::pair<std::uint64_t, Failure>> failures_;
};

} // namespace platform::base
