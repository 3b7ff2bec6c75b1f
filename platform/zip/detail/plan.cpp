#include "platform/zip/detail/plan.h"

#include "platform/base/file_system_calls.h"
#include "platform/base/operation_error.h"
#include "platform/base/result.h"
#include "platform/base/system_rules.h"
#include "platform/base/temporary_files.h"
#include "platform/base/win_path.h"
#include "platform/base/worker_pool.h"
#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/entry_name.h"
#include "platform/zip/name_encoding.h"

#include <QDir>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace platform::zip {

namespace {

using zip::Entry;

// Stored and deflated entries are read here; libzip reads the others it knows.
bool is_supported(std::uint16_t method) {
    return method == 0 || method == 8 || zip_compression_method_supported(method, 0) != 0;
}

// Where names ignore case, "Mods\A.jar" and "mods\a.jar" are one file, and
// must be settled as one.
QString path_key(const QString& relative_path) {
    return base::file_names_ignore_case() ? relative_path.toCaseFolded() : relative_path;
}

// "" for a path directly in the destination.
QString parent_of(const QString& relative_path) {
    const qsizetype separator = relative_path.lastIndexOf(u'\\');
    return separator < 0 ? QString() : relative_path.left(separator);
}

// A folder made by this extraction held nothing before it, so whatever is
// below it now is known without asking the file system.
enum class PathState { folder_found, folder_made, file };

struct PathRecord {
    PathState state;
    std::size_t writer = 0; // for a file: its task in the plan
};

// Every path below the destination that the extraction has seen, by key, in
// UTF-8 kept in the plan's arena: a hundred thousand entries stay a few MB.
class PathTable {
public:
    explicit PathTable(TextArena& arena) : arena_(arena) {}

    const PathRecord* find(const QString& key) const {
        const QByteArray bytes = key.toUtf8();
        const auto found = records_.find(std::string_view(bytes.constData(), bytes.size()));
        return found == records_.end() ? nullptr : &found->second;
    }

    std::string_view keep(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        return arena_.keep(std::string_view(bytes.constData(), bytes.size()));
    }

    // Gives the key as kept.
    std::string_view set(const QString& key, PathRecord record) {
        const QByteArray bytes = key.toUtf8();
        const std::string_view text(bytes.constData(), bytes.size());
        const auto found = records_.find(text);
        if (found != records_.end()) {
            found->second = record;
            return found->first;
        }
        return records_.emplace(arena_.keep(text), record).first->first;
    }

private:
    TextArena& arena_;
    std::unordered_map<std::string_view, PathRecord> records_;
};

// Root and left-out names compare as the file system compares names.
std::optional<QString> path_below_root(const QString& relative_path, const QString& root,
                                       const QStringList& left_out) {
    QString below = relative_path;
    if (!root.isEmpty()) {
        const QString prefix = path_key(QString(root).replace(u'/', u'\\')) + u'\\';
        if (!path_key(relative_path).startsWith(prefix))
            return std::nullopt;
        below = relative_path.mid(prefix.size());
    }
    const QString first = path_key(below.section(u'\\', 0, 0));
    for (const QString& name : left_out)
        if (path_key(name) == first)
            return std::nullopt;
    return below;
}

// The entry's name cleaned, with '\\' between components, and made relative
// to the root of scope that holds it; nothing when scope leaves it out.
std::optional<QString> scoped_path(const Entry& entry, const ExtractScope& scope) {
    // The rules of Windows file names apply where Windows would otherwise
    // refuse or reinterpret them; on other systems those characters are
    // ordinary.
    const QString relative_path = zip::clean_entry_name(entry.name, base::file_names_ignore_case());
    if (scope.roots.isEmpty())
        return relative_path;
    for (const QString& root : scope.roots)
        if (std::optional<QString> below = path_below_root(relative_path, root, scope.left_out))
            return below;
    return std::nullopt;
}

// A failure of the entry, at path when it concerns a file or folder.
base::Failure failure_of(const QString& archive_path, base::FailureKind kind, const Entry& entry,
                         const QString& detail, const QString& path = {}) {
    return {
        .kind = kind, .archive = archive_path, .entry = entry.name, .path = path, .detail = detail};
}

base::Failure file_in_the_way(const QString& archive_path, const Entry& entry,
                              const QString& folder) {
    return failure_of(
        archive_path, base::FailureKind::file_in_the_way, entry,
        QStringLiteral("Cannot create the folder %1 for %2: a file of that name is in the way.")
            .arg(shown(folder), zip::describe(entry, archive_path)),
        folder);
}

base::Failure folder_not_created(const QString& archive_path, const Entry& entry,
                                 const QString& folder, const base::SystemProblem& problem) {
    base::Failure failure =
        failure_of(archive_path, base::FailureKind::folder_not_created, entry,
                   QStringLiteral("Cannot create the folder %1 for %2: %3.")
                       .arg(shown(folder), zip::describe(entry, archive_path), problem.words),
                   folder);
    failure.cause = problem.cause;
    return failure;
}

class Planner {
public:
    Planner(const QString& archive_path, const QString& destination, std::size_t entry_count,
            const ExtractScope& scope)
        : archive_path_(archive_path), destination_(destination), scope_(scope),
          paths_(plan_.paths) {
        plan_.destination = destination;
        plan_.files.reserve(entry_count);
        paths_.set(QString(), {PathState::folder_found});
        base::remove_stale_temporaries(base::to_native(destination));
    }

    // The name is cleaned here, once, and only the cleaned one reaches the
    // file system, here and where the file is written.
    base::Result<void> plan(const Entry& entry) {
        const std::optional<QString> scoped = scoped_path(entry, scope_);
        if (!scoped)
            return {};
        const QString& relative_path = *scoped;
        if (!entry.folder)
            return plan_file(entry, relative_path);
        if (auto made = make_folders(relative_path, entry); !made)
            return std::move(made).error();
        return {};
    }

    Plan take() { return std::move(plan_); }

    Plan take_failing(base::Failure failure) {
        plan_.planned_failure = std::move(failure);
        return std::move(plan_);
    }

private:
    QString describe(const Entry& entry) const { return zip::describe(entry, archive_path_); }

    base::Failure entry_failure(base::FailureKind kind, const Entry& entry, const QString& detail,
                                const QString& path = {}) const {
        return failure_of(archive_path_, kind, entry, detail, path);
    }

    base::Result<void> plan_file(const Entry& entry, const QString& relative_path) {
        if (relative_path.isEmpty())
            return entry_failure(
                base::FailureKind::entry_without_usable_name, entry,
                QStringLiteral("Cannot extract %1: no usable file name is left once the "
                               "drive, separators and \".\" or \"..\" parts are removed.")
                    .arg(describe(entry)));
        if (auto readable = require_readable(entry); !readable)
            return readable;
        const base::Result<PathState> parent = make_folders(parent_of(relative_path), entry);
        if (!parent)
            return parent.error();
        const QString target = base::join(destination_, relative_path);
        const QString key = path_key(relative_path);
        const PathRecord* known = paths_.find(key);
        if (known == nullptr) {
            if (*parent != PathState::folder_made && is_folder(target))
                return folder_at(target, entry);
        } else if (known->state == PathState::file) {
            plan_.files[known->writer].superseded = true;
            plan_.supersessions.emplace_back(known->writer, plan_.files.size());
        } else {
            return folder_at(target, entry);
        }
        const std::string_view kept_key = paths_.set(key, {PathState::file, plan_.files.size()});
        plan_.files.push_back({.index = entry.index,
                               .size = entry.size,
                               .relative_path = base::file_names_ignore_case()
                                                    ? paths_.keep(relative_path)
                                                    : kept_key,
                               .in_made_folder = *parent == PathState::folder_made});
        return {};
    }

    base::Result<void> require_readable(const Entry& entry) const {
        if (entry.encrypted)
            return entry_failure(base::FailureKind::entry_encrypted, entry,
                                 QStringLiteral("Cannot extract %1: it is encrypted, and "
                                                "encrypted entries are not supported.")
                                     .arg(describe(entry)));
        // The second argument 0 asks about decompression.
        if (!is_supported(entry.method)) {
            base::Failure failure =
                entry_failure(base::FailureKind::entry_method_unsupported, entry,
                              QStringLiteral("Cannot extract %1: it uses compression method %2, "
                                             "which is not supported.")
                                  .arg(describe(entry))
                                  .arg(entry.method));
            failure.number = entry.method;
            return failure;
        }
        return {};
    }

    // Makes the folder at relative_folder ("" for the destination) with its
    // missing parents, and returns its state. Most entries go into a folder
    // seen before.
    base::Result<PathState> make_folders(const QString& relative_folder, const Entry& entry) {
        const PathRecord* known = paths_.find(path_key(relative_folder));
        if (known != nullptr && known->state != PathState::file)
            return known->state;
        return make_each_folder(relative_folder.split(u'\\'), entry);
    }

    // One level at a time, so that a file standing where a folder belongs is
    // named in the reason.
    base::Result<PathState> make_each_folder(const QStringList& components, const Entry& entry) {
        QString relative;
        QString folder = destination_;
        base::Result<PathState> state = PathState::folder_found;
        for (int depth = 0; depth < components.size(); ++depth) {
            const QString& component = components[depth];
            relative = relative.isEmpty() ? component : relative + u'\\' + component;
            folder = base::join(folder, component);
            const bool in_made_folder = *state == PathState::folder_made;
            state = make_folder(path_key(relative), folder, entry, in_made_folder, depth);
            if (!state)
                break;
        }
        return state;
    }

    base::Result<PathState> make_folder(const QString& key, const QString& folder,
                                        const Entry& entry, bool in_made_folder, int depth) {
        if (const PathRecord* known = paths_.find(key)) {
            if (known->state == PathState::file)
                return file_in_the_way(archive_path_, entry, folder);
            return known->state;
        }
        base::Result<PathState> state =
            in_made_folder ? defer_folder(folder, entry, depth) : create_folder(folder, entry);
        if (state)
            paths_.set(key, {*state});
        return state;
    }

    // Nothing stood in a folder this extraction made, so whether this one can
    // be made need not be known now: it is listed, to be made with the others
    // on several threads.
    PathState defer_folder(const QString& folder, const Entry& entry, int depth) {
        plan_.deferred_folders.push_back({.folder = folder,
                                          .entry_index = entry.index,
                                          .files_before = plan_.files.size(),
                                          .depth = depth});
        plan_.made_folders.push_back(folder);
        return PathState::folder_made;
    }

    // Most folders are new: making one is tried first, and what stands
    // there is asked only when that fails.
    base::Result<PathState> create_folder(const QString& folder, const Entry& entry) {
        const auto made = base::fs::create_directory(folder);
        if (made) {
            plan_.made_folders.push_back(folder);
            return PathState::folder_made;
        }
        const std::filesystem::file_status status(base::fs::type_at(folder));
        if (std::filesystem::is_directory(status)) {
            // A run killed while writing into it left its temporary files.
            base::remove_stale_temporaries(base::to_native(folder));
            return PathState::folder_found;
        }
        if (std::filesystem::exists(status))
            return file_in_the_way(archive_path_, entry, folder);
        return folder_not_created(archive_path_, entry, folder, made.error());
    }

    static bool is_folder(const QString& target) { return base::fs::is_directory(target); }

    base::Failure folder_at(const QString& target, const Entry& entry) const {
        return entry_failure(base::FailureKind::folder_in_the_way, entry,
                             QStringLiteral("Cannot extract %1: %2 is a folder.")
                                 .arg(describe(entry), shown(target)),
                             target);
    }

    QString archive_path_;
    QString destination_;
    const ExtractScope& scope_;
    Plan plan_;
    // The destination itself is "".
    PathTable paths_;
};

// What the entry that asked for the folder meets: nothing, once the folder
// is there.
std::optional<base::Failure> make_deferred_folder(const zip::Archive& archive,
                                                  const DeferredFolder& deferred) {
    const auto made = base::fs::create_directory(deferred.folder);
    if (made)
        return std::nullopt;
    const std::filesystem::file_status status(base::fs::type_at(deferred.folder));
    if (std::filesystem::is_directory(status))
        return std::nullopt;
    const Entry entry = archive.entry(deferred.entry_index);
    if (std::filesystem::exists(status))
        return file_in_the_way(archive.path(), entry, deferred.folder);
    return folder_not_created(archive.path(), entry, deferred.folder, made.error());
}

// The plan as it would have stopped at the entry that asked for the folder:
// a copy superseded only by a file of a later entry is written after all.
void end_plan_before(Plan& plan, std::size_t files_before, base::Failure failure) {
    for (const auto& [superseded, by] : plan.supersessions)
        if (superseded < files_before && by >= files_before)
            plan.files[superseded].superseded = false;
    plan.files.resize(files_before);
    plan.planned_failure = std::move(failure);
}

// Folders made in one task: a task per folder would cost more than a mkdir.
constexpr std::size_t folders_per_task = 64;

// Of the deferred folders that could not be made, the one first in the plan's
// order. Failures are rare: none is kept for the others.
class FirstFolderFailure {
public:
    void offer(std::size_t position, base::Failure failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_ || position < position_) {
            position_ = position;
            failure_ = std::move(failure);
        }
    }

    // Whether a folder at this position could still fail first: the others
    // need not be tried.
    bool may_come_first(std::size_t position) {
        const std::lock_guard lock(mutex_);
        return !failure_ || position < position_;
    }

    // Once every task has ended.
    std::size_t position() const { return position_; }
    std::optional<base::Failure>& failure() { return failure_; }

private:
    std::mutex mutex_;
    std::size_t position_ = 0;
    std::optional<base::Failure> failure_;
};

} // namespace

void make_deferred_folders(const zip::Archive& archive, Plan& plan, int threads) {
    const std::vector<DeferredFolder>& folders = plan.deferred_folders;
    std::vector<std::size_t> order(folders.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return folders[left].depth < folders[right].depth;
    });
    FirstFolderFailure first;
    {
        // The calling thread only hands the tasks out and waits; alone, it
        // makes the folders itself.
        base::WorkerPool helpers(threads > 1 ? threads : 0, 2 * static_cast<std::size_t>(threads));
        for (std::size_t level = 0; level < order.size();) {
            const int depth = folders[order[level]].depth;
            const auto level_end = static_cast<std::size_t>(
                std::find_if(order.begin() + static_cast<std::ptrdiff_t>(level), order.end(),
                             [&](std::size_t folder) { return folders[folder].depth != depth; }) -
                order.begin());
            const auto make_range = [&](std::size_t begin, std::size_t end) {
                for (std::size_t at = begin; at < end; ++at)
                    if (first.may_come_first(order[at]))
                        if (std::optional<base::Failure> failure =
                                make_deferred_folder(archive, folders[order[at]]))
                            first.offer(order[at], std::move(*failure));
            };
            // A deep chain of single folders would cost a hand-over per level.
            if (level_end - level <= folders_per_task)
                make_range(level, level_end);
            else
                for (std::size_t begin = level; begin < level_end; begin += folders_per_task) {
                    const std::size_t end = std::min(begin + folders_per_task, level_end);
                    helpers.run([&make_range, begin, end] { make_range(begin, end); });
                }
            // A level's parents are all there before the next level starts.
            helpers.wait_until_idle();
            level = level_end;
        }
    }
    if (first.failure())
        end_plan_before(plan, folders[first.position()].files_before, std::move(*first.failure()));
}

QString Plan::target(const FileTask& task) const {
    return base::join(destination, text_from_utf8(task.relative_path));
}

void remove_empty_made_folders(const Plan& plan) {
    QDir folders;
    for (auto folder = plan.made_folders.rbegin(); folder != plan.made_folders.rend(); ++folder)
        folders.rmdir(base::to_native(*folder));
}

Plan plan_extraction(const zip::Archive& archive, const QString& destination,
                     const ExtractScope& scope) {
    const std::size_t count = archive.entry_count();
    Planner planner(archive.path(), destination, count, scope);
    for (std::size_t index = 0; index < count; ++index) {
        if (base::Result<void> planned = planner.plan(archive.entry(index)); !planned)
            return planner.take_failing(std::move(planned).error());
    }
    return planner.take();
}

} // namespace platform::zip
