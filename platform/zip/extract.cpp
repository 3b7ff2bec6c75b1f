#include "platform/zip/extract.h"

#include "platform/base/file_system_calls.h"
#include "platform/base/free_space.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/archive_failures.h"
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

// An archive whose every directory is empty would install nothing, and the
// player must not be told the pack is in place.
base::Result<void> require_entries(const zip::Archive& archive) {
    if (archive.entry_count() > 0)
        return {};
    return base::Failure{.kind = base::FailureKind::archive_without_entries,
                         .archive = archive.path(),
                         .detail =
                             QStringLiteral("Cannot extract the archive %1: it holds no entry.")
                                 .arg(shown(archive.path()))};
}

// What the files add on the disk, counted before anything is written, as the
// copy counts it: a file replacing one of the destination costs what it grows
// by, plus the files under way beside those they replace. A superseded copy
// is only read, never written.
qint64 space_needed(const zip::Plan& plan) {
    base::SpaceTally tally(zip::writing_threads());
    for (const zip::FileTask& file : plan.files) {
        if (file.superseded)
            continue;
        const auto size = static_cast<qint64>(file.size);
        if (file.in_made_folder) {
            tally.add_new_file(size);
            continue;
        }
        const QFileInfo target(base::to_native(plan.target(file)));
        if (target.isFile() && !target.isSymLink())
            tally.add_replacement(size, target.size());
        else
            tally.add_new_file(size);
    }
    return tally.total_needed();
}

// Superseded copies count too: they are read through all the same.
qint64 total_size(const std::vector<zip::FileTask>& files) {
    qint64 total = 0;
    for (const zip::FileTask& file : files)
        total = base::saturating_add(total, static_cast<qint64>(file.size));
    return total;
}

// Only entries before a planned failure are written, so a failure in writing
// them comes first.
base::Result<void> write_planned_files(const zip::Archive& archive, const zip::Plan& plan,
                                       const base::ByteProgress& progress) {
    if (auto room = base::require_free_space(plan.destination, space_needed(plan)); !room)
        return room;
    base::SharedByteCount written(progress, total_size(plan.files));
    base::Result<void> files_written = zip::write_files(archive, plan, written);
    written.report_last();
    if (!files_written)
        return files_written;
    if (plan.planned_failure)
        return *plan.planned_failure;
    return {};
}

} // namespace

// Bombs and archives too large for the disk are refused before any file is
// written. Folders are made and conflicts settled in archive order first (the
// folders below those made then on every core, a depth at a time); the files
// are then written on every core. A failure leaves none of the folders
// the extraction made, unless a file it wrote stands in one. The archive's
// handles are closed before this returns, on success and on failure alike.
base::Result<void> extract_all(const QString& archive_path, const QString& destination,
                               const base::ByteProgress& progress, const ExtractScope& scope) {
    if (auto destination_found = require_destination_folder(archive_path, destination);
        !destination_found)
        return destination_found;
    if (auto non_empty = require_non_empty_archive(archive_path); !non_empty)
        return non_empty;
    const base::Result<zip::Archive> archive = zip::Archive::open(archive_path);
    if (!archive)
        return archive.error();
    if (auto holds_entries = require_entries(*archive); !holds_entries)
        return holds_entries;
    if (auto separate = archive->require_separate_entries(); !separate)
        return separate;
    zip::Plan plan = zip::plan_extraction(*archive, destination, scope);
    zip::make_deferred_folders(*archive, plan, zip::writing_threads());
    base::Result<void> extracted = write_planned_files(*archive, plan, progress);
    if (!extracted)
        zip::remove_empty_made_folders(plan);
    return extracted;
}

} // namespace platform::zip
