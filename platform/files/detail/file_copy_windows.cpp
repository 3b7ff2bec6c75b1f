#include "platform/files/file_copy.h"

#include "platform/files/detail/file_copy_failures.h"
#include "platform/files/detail/file_copy_steps.h"

#include "platform/base/stop_signal.h"
#include "platform/base/unique_handle.h"
#include "platform/base/win_path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <cstring>
#include <vector>

namespace platform::files {

namespace {

// The last write time in the file system's own 100 ns steps, which QDateTime
// rounds to milliseconds, and the number of names the file has.
struct FileRecord {
    quint64 written;
    DWORD names;
};

// Read through a handle opened in the long form, for its attributes only,
// which even a file held open without sharing allows.
base::Result<FileRecord, base::SystemProblem> read_record(const QString& native_path) {
    const base::UniqueHandle file(
        CreateFileW(base::to_win32(native_path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    0, nullptr));
    if (!file)
        return base::last_system_problem();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return base::last_system_problem();
    const FILETIME& written = information.ftLastWriteTime;
    return FileRecord{(quint64(written.dwHighDateTime) << 32) | written.dwLowDateTime,
                      information.nNumberOfLinks};
}

// Windows keeps only the read-only attribute of the permission bits.
struct FileStamp {
    QDateTime accessed;
    QDateTime modified;
    quint64 written;
    qint64 size;
    QFileDevice::Permissions permissions;
};

base::Result<FileStamp> read_stamp(const QString& native_path) {
    const QFileInfo info(native_path);
    const base::Result<FileRecord, base::SystemProblem> record = read_record(native_path);
    if (!record)
        return source_unreadable(native_path, record.error(),
                                 QStringLiteral("cannot read the times of \"%1\" (%2)"));
    return FileStamp{info.lastRead(), info.lastModified(), record->written, info.size(),
                     info.permissions()};
}

base::Result<void, base::SystemProblem> stamp_open_file(QFile& file, const FileStamp& stamp) {
    if (!file.setFileTime(stamp.accessed, QFileDevice::FileAccessTime) ||
        !file.setFileTime(stamp.modified, QFileDevice::FileModificationTime) ||
        !file.setPermissions(stamp.permissions))
        return base::last_system_problem(file.errorString());
    return {};
}

// ---- Keeping a target that already holds the same bytes ------------------------

bool holds_same_bytes(QFile& source, QFile& target, qint64 size) {
    std::vector<char> first = chunk_for(size);
    std::vector<char> second = chunk_for(size);
    const auto wanted = static_cast<qint64>(first.size());
    for (;;) {
        // The copy that follows then stops at once.
        if (base::run_stop_signal().requested())
            return false;
        const qint64 count = source.read(first.data(), wanted);
        if (count < 0 || target.read(second.data(), wanted) != count ||
            std::memcmp(first.data(), second.data(), count) != 0)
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
    if (target_info.isSymLink() || !target_info.isFile() || target_info.size() != stamp.size)
        return false;
    // A target that cannot be read is simply written again.
    const base::Result<FileRecord, base::SystemProblem> record = read_record(to);
    if (!record || record->names != 1 || record->written != stamp.written)
        return false;
    QFile target(to);
    if (!target.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const bool same = holds_same_bytes(source, target, stamp.size);
    target.close();
    if (!same)
        return false;
    QFile stamped(to);
    return stamped.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
           stamp_open_file(stamped, stamp).has_value();
}

// ---- Writing a new copy ----------------------------------------------------------

base::Result<void> copy_contents(QFile& input, base::ReplacingFile& output, const QString& to,
                                 const CopiedBytes& copied) {
    const auto problem = [&input] { return base::last_system_problem(input.errorString()); };
    if (!input.seek(0))
        return source_unreadable(input.fileName(), problem(),
                                 QStringLiteral("cannot read \"%1\" (%2)"));
    const PieceSource pieces{
        [&input](char* data, qint64 wanted) { return input.read(data, wanted); }, problem};
    return copy_pieces(pieces, input.size(), output, input.fileName(), to, copied);
}

} // namespace

base::Result<void> copy_file(const QString& from, const QString& to, const CopyOptions& options) {
    QFile input(from);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return source_unreadable(from, base::last_system_problem(input.errorString()),
                                 QStringLiteral("cannot open \"%1\" for reading (%2)"));
    const base::Result<FileStamp> stamp = read_stamp(from);
    if (!stamp)
        return stamp.error();
    const bool of_source = options.times == Times::of_source;
    if (options.target == Target::may_exist && of_source &&
        keep_identical_target(input, *stamp, to))
        return {};
    StampFile stamp_file;
    if (of_source)
        stamp_file = [&](QFile& file) { return stamp_open_file(file, *stamp); };
    return write_new_copy(
        to,
        [&](base::ReplacingFile& output) {
            return copy_contents(input, output, to, options.copied);
        },
        stamp_file);
}

} // namespace platform::files
