#pragma once

#include "platform/base/result.h"

#include <QString>

#include <vector>

// Room on a volume, checked before a job writes its first byte, so that a
// pack too large for the disk fails at once rather than part-way through.
namespace platform::base {

// left + right for counts of bytes (neither negative), held at the largest
// value rather than overflowing: no volume has that much free, so a sum of
// sizes an archive makes up is refused rather than wrapped to a small one.
qint64 saturating_add(qint64 left, qint64 right);

// What a file of `size` bytes takes on a volume: whole 4 KiB clusters, the
// common size on NTFS and ext4, so that thousands of small files are not
// counted as nothing.
qint64 space_taken_by_file(qint64 size);

// What a job that writes files, some over older ones, needs free. A new
// file takes its whole size. A file replacing another is written beside it
// and renamed over it, which frees the old one: it costs what it grows by,
// and the largest replacements, those that may be under way together, cost
// their whole size on top while both copies stand.
class SpaceTally {
public:
    // At most files_at_once files are written at the same time.
    explicit SpaceTally(int files_at_once) : files_at_once_(files_at_once) {}

    void add_new_file(qint64 size);
    void add_replacement(qint64 size, qint64 replaced_size);
    qint64 total_needed() const;

private:
    int files_at_once_;
    qint64 needed_ = 0;
    // A min-heap of the largest replacements met so far.
    std::vector<qint64> largest_replacements_;
};

// Whole megabytes (MiB), rounded up, as the messages about room count them:
// "1" rather than "0" for a few bytes short.
qint64 megabytes_rounded_up(qint64 bytes);

// Fails with FailureKind::not_enough_space when `needed` bytes, plus a margin
// kept free for the system, do not fit on the volume holding `folder` (a
// Windows path text; it must exist). The failure's number is the bytes needed,
// margin included, its second_number the bytes free, and its path the folder.
// A volume whose free space cannot be read is let through: the writes will
// tell.
Result<void> require_free_space(const QString& folder, qint64 needed);

} // namespace platform::base
