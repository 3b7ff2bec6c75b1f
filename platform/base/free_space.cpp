#include "platform/base/free_space.h"

#include "platform/base/file_system_calls.h"
#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"

#include <filesystem>
#include <system_error>

namespace platform::base {

namespace {

constexpr qint64 cluster_size = 4096;

// Left free beyond what the job writes: the system, the launcher and the
// player's other programs need some room too.
constexpr qint64 margin = 64LL << 20;

} // namespace

qint64 megabytes_rounded_up(qint64 bytes) {
    return (bytes + (1 << 20) - 1) >> 20;
}

qint64 space_taken_by_file(qint64 size) {
    return (size + cluster_size - 1) / cluster_size * cluster_size;
}

Result<void> require_free_space(const QString& folder, qint64 needed) {
    std::error_code error;
    const std::filesystem::space_info space = fs::space(folder, error);
    if (error)
        return {};
    const qint64 available = static_cast<qint64>(space.available);
    const qint64 with_margin = needed + margin;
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
