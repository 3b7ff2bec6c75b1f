#include "platform/files/detail/copy_cost.h"

#include "platform/base/free_space.h"
#include "platform/base/stop_signal.h"
#include "platform/files/detail/tree_walk.h"

#include <QDateTime>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace platform::files {

namespace {

// A target of the same size and time is counted as kept: the copy keeps it
// when its bytes match, which is the case for an unchanged pack.
bool same_file_kept(const QFileInfo& source, const QFileInfo& target) {
    return target.size() == source.size() && target.lastModified() == source.lastModified();
}

// The copy's own walk, so that the stamps it reads are those the copy needs;
// what it cannot read or would go round it leaves for the copy to report.
class CopyMeasure {
public:
    // Whether a file may stand at the targets in the folder.
    using Folder = bool;

    // Cut short by a stop: the copy it measures for will not start.
    bool going_on(const QString&) const { return !base::run_stop_signal().requested(); }

    void file(const QFileInfo& source, const QString& to, bool target_may_exist) {
        cost.total_bytes += source.size();
        const QFileInfo target = target_may_exist ? QFileInfo(to) : QFileInfo();
        if (!target_may_exist || !target.isFile())
            tally.add_new_file(source.size());
        else if (!same_file_kept(source, target))
            tally.add_replacement(source.size(), target.size());
    }

    void other(const QFileInfo&) {}

    std::optional<FoundFolder> read_subfolder(const QFileInfo& entry) const {
        base::Result<FolderStamp> stamp = read_folder_stamp(entry.filePath(), {});
        if (!stamp)
            return std::nullopt;
        return FoundFolder{*stamp};
    }

    void loop(const QFileInfo&, const FoundFolder&) {}

    std::optional<bool> enter_subfolder(const QFileInfo& entry, const QString& to,
                                        const FoundFolder& found, bool targets_may_exist) {
        cost.folder_stamps.insert(entry.filePath(), found.stamp);
        return targets_may_exist && QFileInfo(to).isDir();
    }

    void leave(bool) {}

    CopyCost result() {
        cost.space_needed = tally.total_needed();
        return std::move(cost);
    }

private:
    CopyCost cost;
    base::SpaceTally tally{copying_threads};
};

} // namespace

CopyCost measure_copy(const QString& native_source, const FolderStamp& source_stamp,
                      const QString& native_destination, bool destination_exists,
                      const QStringList& left_out) {
    CopyMeasure measure;
    TreeWalk(measure).walk(native_source, native_destination, identity_of(source_stamp),
                           destination_exists, left_out);
    return measure.result();
}

} // namespace platform::files
