#include "app/transfer_rate.h"

#include <algorithm>
#include <cmath>

// The oldest sample kept is the last one at or before the window's start, so
// that the speed always spans the whole window once the transfer is that old.
void TransferRate::add(std::chrono::milliseconds at, qint64 done) {
    if (!samples_.empty() && done < samples_.back().done)
        samples_.clear();
    samples_.push_back({at, done});
    while (samples_.size() > 2 && samples_[1].at <= at - window)
        samples_.pop_front();
}

std::optional<double> TransferRate::bytes_per_second() const {
    if (samples_.size() < 2)
        return std::nullopt;
    const std::chrono::duration<double> span = samples_.back().at - samples_.front().at;
    if (span < shortest_span)
        return std::nullopt;
    return static_cast<double>(samples_.back().done - samples_.front().done) / span.count();
}

std::optional<std::chrono::seconds> TransferRate::time_left(qint64 total) const {
    const std::optional<double> speed = bytes_per_second();
    if (!speed || *speed <= 0)
        return std::nullopt;
    const double remaining = static_cast<double>(std::max<qint64>(total - samples_.back().done, 0));
    return std::chrono::seconds(static_cast<long long>(std::ceil(remaining / *speed)));
}
