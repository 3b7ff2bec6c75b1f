#pragma once

#include "platform/base/result.h"

#include <QString>

// Room on a volume, checked before a job writes its first byte, so that a
// pack too large for the disk fails at once rather than part-way through.
namespace platform::base {

// What a file of `size` bytes takes on a volume: whole 4 KiB clusters, the
// common size on NTFS and ext4, so that thousands of small files are not
// counted as nothing.
qint64 space_taken_by_file(qint64 size);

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
