#include "platform/files/detail/copy_cost.h"

#include "platform/base/free_space.h"
#include "platform/base/stop_signal.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::files {

namespace {

// A target of the same size and time is counted as kept: the copy keeps it
// when its bytes match, which is the case for an unchanged pack.
bool same_file_kept(const QFileInfo& source, const QFileInfo& target) {
    return target.size() == source.size() && target.lastModified() == source.lastModified();
}

// A walk of its own, in the copy's order, so that each folder's stamp is read
// before the folder is listed, and a folder met again through a link inside
// it is not gone round.
class CopyMeasure {
public:
    void measure_folder(const QString& from, const QString& to, const FolderIdentity& identity,
                        bool targets_may_exist, const QStringList& left_out = {}) {
        open_folders.push_back(identity);
        QDirIterator entries(from,
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // Cut short by a stop: the copy it measures for will not start.
        while (entries.hasNext() && !base::run_stop_signal().requested()) {
            entries.next();
            if (left_out.contains(entries.fileName()))
                continue;
            const QFileInfo entry = entries.fileInfo();
            const QString target = to + u'/' + entries.fileName();
            if (entry.isDir())
                measure_subfolder(entry.filePath(), target, targets_may_exist);
            else if (entry.isFile())
                measure_file(entry, target, targets_may_exist);
        }
        open_folders.pop_back();
    }

    CopyCost result() {
        cost.space_needed = tally.total_needed();
        return std::move(cost);
    }

private:
    void measure_subfolder(const QString& from, const QString& to, bool targets_may_exist) {
        base::Result<FolderStamp> stamp = read_folder_stamp(from, {});
        if (!stamp)
            return;
        const FolderIdentity identity = identity_of(*stamp);
        if (std::find(open_folders.begin(), open_folders.end(), identity) != open_folders.end())
            return;
        cost.folder_stamps.insert(from, *stamp);
        measure_folder(from, to, identity, targets_may_exist && QFileInfo(to).isDir());
    }

    void measure_file(const QFileInfo& source, const QString& to, bool target_may_exist) {
        cost.total_bytes += source.size();
        const QFileInfo target = target_may_exist ? QFileInfo(to) : QFileInfo();
        if (!target_may_exist || !target.isFile())
            tally.add_new_file(source.size());
        else if (!same_file_kept(source, target))
            tally.add_replacement(source.size(), target.size());
    }

    CopyCost cost;
    base::SpaceTally tally{copying_threads};
    std::vector<FolderIdentity> open_folders;
};

} // namespace

CopyCost measure_copy(const QString& native_source, const FolderStamp& source_stamp,
                      const QString& native_destination, bool destination_exists,
                      const QStringList& left_out) {
    CopyMeasure measure;
    measure.measure_folder(native_source, native_destination, identity_of(source_stamp),
                           destination_exists, left_out);
    return measure.result();
}

} // namespace platform::files
