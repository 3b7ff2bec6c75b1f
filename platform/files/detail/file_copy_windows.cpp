#include "platform/files/detail/file_copy.h"
#include "platform/files/detail/file_copy_failures.h"
#include "platform/files/detail/file_copy_steps.h"

#include "platform/base/stop_signal.h"
#include "platform/base/win_path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::files {

namespace {

// Windows keeps only the read-only attribute of the permission bits.
struct FileStamp {
    QDateTime accessed;
    QDateTime modified;
    std::filesystem::file_time_type written;
    qint64 size;
    QFileDevice::Permissions permissions;
};

base::Result<FileStamp> read_stamp(const QString& native_path) {
    const QFileInfo info(native_path);
    std::error_code error;
    FileStamp stamp{info.lastRead(), info.lastModified(),
                    std::filesystem::last_write_time(base::native_filesystem_path(native_path), error),
                    info.size(), info.permissions()};
    if (error)
        return source_unreadable(native_path, base::system_problem(error),
                                 QStringLiteral("cannot read the times of \"%1\" (%2)"));
    return stamp;
}

base::SystemProblem stamp_open_file(QFile& file, const FileStamp& stamp) {
    if (!file.setFileTime(stamp.accessed, QFileDevice::FileAccessTime) ||
        !file.setFileTime(stamp.modified, QFileDevice::FileModificationTime) ||
        !file.setPermissions(stamp.permissions))
        return base::last_system_problem(file.errorString());
    return {};
}

// ---- Keeping a target that already holds the same bytes ------------------------

bool holds_same_bytes(QFile& source, QFile& target) {
    Chunks& chunks = thread_chunks();
    for (;;) {
        // The copy that follows then stops at once.
        if (base::run_stop_signal().requested())
            return false;
        const qint64 count = source.read(chunks.first.data(), chunk_size);
        if (count < 0 || target.read(chunks.second.data(), chunk_size) != count ||
            std::memcmp(chunks.first.data(), chunks.second.data(), count) != 0)
            return false;
        if (count == 0)
            return true;
    }
}

// The same size and modification time make an unchanged copy likely; only the
// bytes themselves make it certain. Anything that does not work out here
// simply leads to an ordinary copy.
bool keep_identical_target(QFile& source, const FileStamp& stamp, const QString& to) {
    const QFileInfo target_info(to);
    std::error_code error;
    if (target_info.isSymLink() || !target_info.isFile() || target_info.size() != stamp.size ||
        std::filesystem::hard_link_count(base::native_filesystem_path(to), error) != 1 || error ||
        std::filesystem::last_write_time(base::native_filesystem_path(to), error) != stamp.written ||
        error)
        return false;
    QFile target(to);
    if (!target.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const bool same = holds_same_bytes(source, target);
    target.close();
    if (!same)
        return false;
    QFile stamped(to);
    return stamped.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
           !stamp_open_file(stamped, stamp).failed();
}

// ---- Writing a new copy ----------------------------------------------------------

base::Result<void> copy_contents(QFile& input, base::ReplacingFile& output, const QString& to) {
    std::vector<char>& chunk = thread_chunks().first;
    if (!input.seek(0))
        return source_unreadable(input.fileName(), base::last_system_problem(input.errorString()),
                                 QStringLiteral("cannot read \"%1\" (%2)"));
    for (;;) {
        const qint64 count = input.read(chunk.data(), chunk_size);
        if (count < 0)
            return source_unreadable(input.fileName(),
                                     base::last_system_problem(input.errorString()),
                                     QStringLiteral("cannot read \"%1\" (%2)"));
        if (count == 0)
            return {};
        if (base::Result<void> written = write_piece(output, chunk.data(), count, to); !written)
            return written;
    }
}

} // namespace

base::Result<void> copy_file(const QString& from, const QString& to, Target target) {
    QFile input(from);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return source_unreadable(from, base::last_system_problem(input.errorString()),
                                 QStringLiteral("cannot open \"%1\" for reading (%2)"));
    const base::Result<FileStamp> stamp = read_stamp(from);
    if (!stamp)
        return stamp.error();
    if (target == Target::may_exist && keep_identical_target(input, *stamp, to))
        return {};
    return write_new_copy(
        to, [&](base::ReplacingFile& output) { return copy_contents(input, output, to); },
        [&](QFile& file) { return stamp_open_file(file, *stamp); });
}

} // namespace platform::files
