#include "platform/base/free_space.h"

#include "platform/base/file_system_calls.h"
#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

namespace platform::base {

namespace {

constexpr qint64 cluster_size = 4096;

// Left free beyond what the job writes: the system, the launcher and the
// player's other programs need some room too.
constexpr qint64 margin = 64LL << 20;

} // namespace

qint64 saturating_add(qint64 left, qint64 right) {
    const qint64 largest = std::numeric_limits<qint64>::max();
    return right > largest - left ? largest : left + right;
}

qint64 space_taken_by_file(qint64 size) {
    const qint64 clusters = size / cluster_size + (size % cluster_size != 0 ? 1 : 0);
    const qint64 largest = std::numeric_limits<qint64>::max();
    return clusters > largest / cluster_size ? largest : clusters * cluster_size;
}

void SpaceTally::add_new_file(qint64 size) {
    needed_ = saturating_add(needed_, space_taken_by_file(size));
}

void SpaceTally::add_replacement(qint64 size, qint64 replaced_size) {
    const qint64 taken = space_taken_by_file(size);
    needed_ =
        saturating_add(needed_, std::max<qint64>(0, taken - space_taken_by_file(replaced_size)));
    largest_replacements_.push_back(taken);
    std::push_heap(largest_replacements_.begin(), largest_replacements_.end(), std::greater<>());
    if (largest_replacements_.size() > static_cast<std::size_t>(files_at_once_)) {
        std::pop_heap(largest_replacements_.begin(), largest_replacements_.end(), std::greater<>());
        largest_replacements_.pop_back();
    }
}

qint64 SpaceTally::total_needed() const {
    qint64 total = needed_;
    for (const qint64 taken : largest_replacements_)
        total = saturating_add(total, taken);
    return total;
}

qint64 megabytes_rounded_up(qint64 bytes) {
    constexpr qint64 megabyte = 1 << 20;
    return bytes / megabyte + (bytes % megabyte > 0 ? 1 : 0);
}

Result<void> require_free_space(const QString& folder, qint64 needed) {
    const Result<std::filesystem::space_info, SystemProblem> space = fs::space(folder);
    if (!space)
        return {};
    const qint64 available = static_cast<qint64>(space->available);
    const qint64 with_margin = saturating_add(needed, margin);
    if (with_margin <= available)
        return {};
    return Failure{.kind = FailureKind::not_enough_space,
                   .cause = Cause::disk_full,
                   .path = folder,
                   .number = with_margin,
                   .second_number = available,
                   .detail = QStringLiteral("Not enough space on the volume of %1: %2 MB are "
                                            "needed and %3 MB are free.")
                                 .arg(to_native(folder))
                                 .arg(megabytes_rounded_up(with_margin))
                                 .arg(megabytes_rounded_up(available))};
}

} // namespace platform::base
