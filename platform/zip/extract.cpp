#include "platform/zip/extract.h"

#include "platform/base/file_system_calls.h"
#include "platform/base/free_space.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/parallel_writes.h"
#include "platform/zip/detail/plan.h"

#include <QFileInfo>

namespace platform::zip {

namespace {


base::Result<void> require_destination_folder(const QString& archive_path,
                                              const QString& destination) {
    if (base::fs::is_directory(destination))
        return {};
    return base::Failure{.kind = base::FailureKind::destination_missing,
                         .archive = archive_path,
                         .path = destination,
                         .detail = QStringLiteral("Cannot extract the archive %1: the "
                                                  "destination folder %2 does not exist.")
                                       .arg(shown(archive_path), shown(destination))};
}

// libzip reads an empty file as an archive without entries, but a download
// cut off before its first byte must not pass for an empty modpack.
base::Result<void> require_non_empty_archive(const QString& archive_path) {
    const QFileInfo info(base::to_native(archive_path));
    if (!info.isFile() || info.size() != 0)
        return {};
    return base::Failure{.kind = base::FailureKind::archive_empty,
                         .archive = archive_path,
                         .detail = QStringLiteral("Cannot open the archive %1: the file is empty.")
                                       .arg(shown(archive_path))};
}

// What the files take on the disk, counted before anything is written. A
// later copy of the same path is counted twice, and a file replaced frees its
// old copy only once the new one is in place: the sum errs on the safe side.
qint64 space_needed(const zip::Archive& archive) {
    qint64 needed = 0;
    for (std::size_t index = 0; index < archive.entry_count(); ++index) {
        const zip::Entry entry = archive.entry(index);
        if (!entry.folder)
            needed += base::space_taken_by_file(static_cast<qint64>(entry.size));
    }
    return needed;
}

// Superseded copies count too: they are read through all the same.
qint64 total_size(const std::vector<zip::FileTask>& files) {
    qint64 total = 0;
    for (const zip::FileTask& file : files)
        total += static_cast<qint64>(file.size);
    return total;
}

} // namespace

// Bombs and archives too large for the disk are refused before anything is
// written. Folders are made and conflicts settled in archive order first; the
// files are then written on every core. The archive's handles are closed before
// this returns, on success and on failure alike.
base::Result<void> extract_all(const QString& archive_path, const QString& destination,
                               const base::ByteProgress& progress) {
    if (auto destination_found = require_destination_folder(archive_path, destination);
        !destination_found)
        return destination_found;
    if (auto non_empty = require_non_empty_archive(archive_path); !non_empty)
        return non_empty;
    const base::Result<zip::Archive> archive = zip::Archive::open(archive_path);
    if (!archive)
        return archive.error();
    if (auto separate = archive->require_separate_entries(); !separate)
        return separate;
    if (auto room = base::require_free_space(destination, space_needed(*archive)); !room)
        return room;
    zip::Plan plan = zip::plan_extraction(*archive, destination);
    // Only entries before a planned failure are written, so a failure in
    // writing them comes first.
    base::SharedByteCount written(progress, total_size(plan.files));
    base::Result<void> files_written = zip::write_files(*archive, plan, written);
    written.report_last();
    if (!files_written)
        return files_written;
    if (plan.planned_failure)
        return std::move(*plan.planned_failure);
    return {};
}

} // namespace platform::zip
