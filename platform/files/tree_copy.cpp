#include "platform/files/tree_copy.h"

#include "platform/base/free_space.h"
#include "platform/base/operation_error.h"
#include "platform/base/ordered_failures.h"
#include "platform/base/stop_signal.h"
#include "platform/base/system_rules.h"
#include "platform/base/temporary_files.h"
#include "platform/base/win_path.h"
#include "platform/base/worker_pool.h"
#include "platform/files/detail/copy_cost.h"
#include "platform/files/detail/folder_stamp.h"
#include "platform/files/detail/tree_walk.h"
#include "platform/files/file_copy.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::files {

namespace {

// Enough queued files that no thread waits for the walk, few enough that a
// huge tree never sits in memory.
constexpr std::size_t queued_files = 64;

// ---- Refusing a destination inside the source ---------------------------------

// The canonical form the destination will have once created: the nearest
// folder that exists, resolved, followed by the parts still to be made.
QString nearest_existing_folder(const QString& absolute_path) {
    QString existing = absolute_path;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.fileName().isEmpty())
            break;
        existing = info.path();
    }
    return existing;
}

QString canonical_destination(const QString& native_destination) {
    const QString absolute = QDir::cleanPath(QFileInfo(native_destination).absoluteFilePath());
    const QString existing = nearest_existing_folder(absolute);
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + u'/' +
                           QDir(existing).relativeFilePath(absolute));
}

// Checked before the destination is made, on the volume it will be made on.
base::Result<void> require_room(const QString& native_destination, qint64 needed) {
    return base::require_free_space(
        nearest_existing_folder(QDir::cleanPath(QFileInfo(native_destination).absoluteFilePath())),
        needed);
}

bool is_same_or_inside(const QString& path, const QString& folder) {
    const Qt::CaseSensitivity path_case = base::file_name_case();
    if (path.compare(folder, path_case) == 0)
        return true;
    const QString folder_prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(folder_prefix, path_case);
}

// ---- Failures ------------------------------------------------------------------

// Folder stamps and listings give the system's words only.
base::Failure folder_failure(base::FailureKind kind, const QString& path, const QString& detail) {
    return {.kind = kind, .path = path, .detail = detail};
}

// ---- Folder times, given once the folder is complete ---------------------------

// Every file written into a folder moves its modification time, so a copied
// folder takes its source's times and permission bits only when the last of
// its holders lets go: the walk while it lists the folder, each file being
// copied into it, and each subfolder not yet stamped. Whichever thread that
// is applies the stamp, then lets go of the parent folder in turn.
class PendingFolder {
public:
    PendingFolder(QString path, bool made_by_copy, const FolderStamp& stamp,
                  std::shared_ptr<PendingFolder> parent, base::OrderedFailures& failures)
        : path(std::move(path)), made_by_copy(made_by_copy), stamp(stamp),
          parent(std::move(parent)), failures(failures) {}

    ~PendingFolder() {
        if (base::Result<void> stamped = apply_folder_stamp(path, stamp); !stamped)
            failures.add(walk_position_when_left, std::move(stamped).error());
    }

    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;

    // Its failure comes after those of everything inside it, as in a walk
    // that would stamp the folder on its way out.
    void set_walk_position_when_left(std::uint64_t position) { walk_position_when_left = position; }

    const QString path;
    // Then nothing stood in it before the copy.
    const bool made_by_copy;

private:
    const FolderStamp stamp;
    const std::shared_ptr<PendingFolder> parent;
    base::OrderedFailures& failures;
    std::uint64_t walk_position_when_left = 0;
};

// ---- The walk ------------------------------------------------------------------

// One thread walks the tree, makes the folders and hands each file to the
// pool; the pool's threads copy the files. What the walk meets is counted in
// walk positions, the order the failures are told in.
class TreeCopier {
public:
    // The folder being listed, held until it is stamped.
    using Folder = std::shared_ptr<PendingFolder>;

    TreeCopier(const FolderIdentity& destination_root, QHash<QString, FolderStamp> folder_stamps,
               base::SharedByteCount& copied)
        : destination_root(destination_root), folder_stamps(std::move(folder_stamps)),
          copied(copied), pool(copying_threads, queued_files) {}

    // Both folders exist and `stamp` is that of `from`; `made_by_copy` says
    // whether `to` was just made.
    void copy_folder(const QString& from, const QString& to, const FolderStamp& stamp,
                     bool made_by_copy, const QStringList& left_out) {
        if (const std::optional<Folder> folder =
                open_folder(from, to, stamp, made_by_copy, nullptr))
            TreeWalk(*this).walk(from, to, identity_of(stamp), *folder, left_out);
    }

    // Every file handed to the pool is copied, every folder stamped.
    std::vector<base::Failure> failures_in_walk_order() {
        pool.wait_until_idle();
        return failures.in_order();
    }

    // ---- What the walk asks

    // The files already handed out stop at their next piece.
    bool going_on(const QString& from) {
        if (!base::run_stop_signal().requested())
            return true;
        fail(next_walk_position++, base::cancelled_failure(QStringLiteral("the copy of ") + from));
        return false;
    }

    // The task holds its folder, so the folder is stamped only after the file
    // is written.
    void file(const QFileInfo& entry, const QString& to, const Folder& folder) {
        const std::uint64_t position = next_walk_position++;
        const auto target = folder->made_by_copy ? files::Target::is_new : files::Target::may_exist;
        const qint64 size = entry.size();
        pool.run([this, from = from_own_text(entry), to, size, target, folder, position] {
            if (base::Result<void> file_copied = files::copy_file(from, to, {.target = target});
                !file_copied)
                failures.add(position, std::move(file_copied).error());
            else
                copied.add(size);
        });
    }

    void other(const QFileInfo& entry) {
        if (entry.isSymLink())
            fail(next_walk_position++,
                 folder_failure(
                     base::FailureKind::link_to_nothing, entry.filePath(),
                     QStringLiteral("\"%1\" is a link to nothing").arg(entry.filePath())));
        else
            fail(
                next_walk_position++,
                folder_failure(
                    base::FailureKind::neither_file_nor_folder, entry.filePath(),
                    QStringLiteral("\"%1\" is neither a file nor a folder").arg(entry.filePath())));
    }

    std::optional<FoundFolder> read_subfolder(const QFileInfo& entry) {
        const std::uint64_t position = next_walk_position++;
        base::Result<FolderStamp> stamp = stamp_before_listing(entry.filePath());
        if (!stamp) {
            fail(position, std::move(stamp).error());
            return std::nullopt;
        }
        return FoundFolder{*stamp, position};
    }

    // Links are followed, so a link to a folder being copied would never end,
    // and one into the destination would copy the copy.
    void loop(const QFileInfo& entry, const FoundFolder& found) {
        fail(found.walk_position,
             folder_failure(base::FailureKind::link_loop, entry.filePath(),
                            QStringLiteral("\"%1\" links back to a folder that contains it")
                                .arg(entry.filePath())));
    }

    std::optional<Folder> enter_subfolder(const QFileInfo& entry, const QString& to,
                                          const FoundFolder& found, const Folder& parent) {
        if (identity_of(found.stamp) == destination_root) {
            fail(found.walk_position,
                 folder_failure(
                     base::FailureKind::link_into_destination, entry.filePath(),
                     QStringLiteral("\"%1\" leads into the destination").arg(entry.filePath())));
            return std::nullopt;
        }
        const bool made = !QFileInfo(to).isDir();
        if (made && !QDir().mkdir(to)) {
            const base::SystemProblem problem = base::last_system_problem();
            fail(
                found.walk_position,
                base::file_failure(
                    base::FailureKind::folder_not_created, to, problem,
                    QStringLiteral("cannot create the folder \"%1\" (%2)").arg(to, problem.words)));
            return std::nullopt;
        }
        return open_folder(entry.filePath(), to, found.stamp, made, parent);
    }

    void leave(const Folder& folder) { folder->set_walk_position_when_left(next_walk_position++); }

private:
    std::optional<Folder> open_folder(const QString& from, const QString& to,
                                      const FolderStamp& stamp, bool made_by_copy,
                                      const Folder& parent) {
        if (!QDir(from).isReadable()) {
            fail(next_walk_position++,
                 folder_failure(base::FailureKind::source_unreadable, from,
                                QStringLiteral("cannot list the folder \"%1\"").arg(from)));
            return std::nullopt;
        }
        if (!made_by_copy)
            base::remove_stale_temporaries(to);
        return std::make_shared<PendingFolder>(to, made_by_copy, stamp, parent, failures);
    }

    // A text of its own for the copying thread, not one shared with the entry:
    // the entry releases its share inside Qt, where a thread checker cannot
    // see the reference count, and would then report a race that is not one.
    // With the system's separators, as the console detail then names it.
    static QString from_own_text(const QFileInfo& entry) {
        return QDir::toNativeSeparators(entry.path()) + QDir::separator() + entry.fileName();
    }

    void fail(std::uint64_t walk_position, base::Failure failure) {
        failures.add(walk_position, std::move(failure));
    }

    // The stamp the measure read before listing the folder, when it could.
    base::Result<FolderStamp> stamp_before_listing(const QString& folder) const {
        if (const auto found = folder_stamps.constFind(folder); found != folder_stamps.cend())
            return *found;
        return read_folder_stamp(folder, QStringLiteral("cannot read the times of \"%1\" (%2)"));
    }

    const FolderIdentity destination_root;
    const QHash<QString, FolderStamp> folder_stamps;
    std::uint64_t next_walk_position = 0;
    // Files fail on whichever thread copies them, in whatever order they
    // finish; the report follows the walk all the same.
    base::OrderedFailures failures;
    base::SharedByteCount& copied;
    // Last, so that its threads have stopped before anything they use goes.
    base::WorkerPool pool;
};

// Each failure's own detail, in the order of the walk, makes the console's.
base::Failure copy_failures(const QString& source, const QString& destination,
                            std::vector<base::Failure> failures) {
    QStringList details;
    for (const base::Failure& failure : failures)
        details << failure.detail;
    return {.kind = base::FailureKind::copies_failed,
            .path = source,
            .number = static_cast<qint64>(failures.size()),
            .detail = QStringLiteral("Could not copy everything from \"%1\" into \"%2\": %3.")
                          .arg(source, destination, details.join(QStringLiteral("; "))),
            .parts = std::move(failures)};
}

} // namespace

base::Result<void> copy_tree(const QString& source, const QString& destination,
                             const base::ByteProgress& progress, const QStringList& left_out) {
    const QString native_source = base::to_native(source);
    const QString native_destination = base::to_native(destination);

    const QFileInfo source_info(native_source);
    if (!source_info.isDir())
        return folder_failure(
            base::FailureKind::source_not_a_folder, native_source,
            QStringLiteral("Cannot copy \"%1\": it is not a folder.").arg(native_source));
    if (is_same_or_inside(canonical_destination(native_destination),
                          source_info.canonicalFilePath()))
        return folder_failure(base::FailureKind::destination_inside_source, native_source,
                              QStringLiteral("Cannot copy the folder \"%1\" into \"%2\": the "
                                             "destination lies inside the folder being copied.")
                                  .arg(native_source, native_destination));
    const base::Result<FolderStamp> source_stamp =
        read_folder_stamp(native_source, QStringLiteral("Cannot read the times of \"%1\" (%2)."));
    if (!source_stamp)
        return source_stamp.error();
    const bool made = !QFileInfo(native_destination).isDir();
    CopyCost cost = measure_copy(native_source, *source_stamp, native_destination, !made, left_out);
    // A tree of many thousand files takes a while to measure.
    if (base::run_stop_signal().requested())
        return base::cancelled_failure(QStringLiteral("the copy of ") + native_source);
    if (base::Result<void> room = require_room(native_destination, cost.space_needed); !room)
        return room;
    if (!QDir().mkpath(native_destination)) {
        const base::SystemProblem problem = base::last_system_problem();
        return base::file_failure(base::FailureKind::folder_not_created, native_destination,
                                  problem,
                                  QStringLiteral("Cannot create the folder \"%1\" (%2).")
                                      .arg(native_destination, problem.words));
    }

    const base::Result<FolderStamp> destination_stamp = read_folder_stamp(
        native_destination, QStringLiteral("Cannot read the folder \"%1\" (%2)."));
    if (!destination_stamp)
        return destination_stamp.error();

    base::SharedByteCount copied(progress, cost.total_bytes);
    std::vector<base::Failure> failures;
    {
        TreeCopier copier(identity_of(*destination_stamp), std::move(cost.folder_stamps), copied);
        copier.copy_folder(native_source, native_destination, *source_stamp, made, left_out);
        failures = copier.failures_in_walk_order();
    }
    copied.report_last();
    // Whatever else failed meanwhile, the player asked for the stop.
    if (std::ranges::any_of(failures, [](const base::Failure& failure) {
            return failure.kind == base::FailureKind::cancelled;
        }))
        return base::cancelled_failure(QStringLiteral("the copy of ") + native_source);
    if (!failures.empty())
        return copy_failures(native_source, native_destination, std::move(failures));
    return {};
}

} // namespace platform::files
