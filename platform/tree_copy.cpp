#include "tree_copy.h"

#include "operation_error.h"
#include "replacing_file.h"
#include "win_path.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <QDateTime>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace tree_copy {
namespace {

// Large enough that a big file costs few system calls, small enough to stay
// out of the way of everything else; one buffer serves the whole copy, made
// when the first file needs it.
constexpr qint64 copy_buffer_size = qint64(1) << 20;

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity path_case = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity path_case = Qt::CaseSensitive;
#endif

// ---- Times and permission bits of an entry -----------------------------------
// Each function gives the reason of its failure, or an empty text.

#ifdef Q_OS_WIN

// Windows keeps only the read-only attribute of the permission bits, and Qt
// cannot open a folder to set its times, so a folder only gets its
// modification time.
struct EntryStamp {
    QDateTime accessed;
    QDateTime modified;
    std::filesystem::file_time_type written;
    QFileDevice::Permissions permissions;
};

QString read_stamp(const QString& native_path, EntryStamp& stamp) {
    const QFileInfo info(native_path);
    std::error_code error;
    stamp = {info.lastRead(), info.lastModified(),
             std::filesystem::last_write_time(info.filesystemFilePath(), error),
             info.permissions()};
    return error ? QString::fromStdString(error.message()) : QString();
}

QString stamp_open_file(QFile& file, const EntryStamp& stamp) {
    if (!file.setFileTime(stamp.accessed, QFileDevice::FileAccessTime) ||
        !file.setFileTime(stamp.modified, QFileDevice::FileModificationTime) ||
        !file.setPermissions(stamp.permissions))
        return file.errorString();
    return {};
}

QString stamp_folder(const QString& native_path, const EntryStamp& stamp) {
    std::error_code error;
    std::filesystem::last_write_time(QFileInfo(native_path).filesystemFilePath(), stamp.written,
                                     error);
    if (error)
        return QString::fromStdString(error.message());
    if (!QFile::setPermissions(native_path, stamp.permissions))
        return QStringLiteral("the read-only attribute could not be set");
    return {};
}

#else

struct EntryStamp {
    struct stat status;
};

QString read_stamp(const QString& native_path, EntryStamp& stamp) {
    if (::stat(QFile::encodeName(native_path).constData(), &stamp.status) != 0)
        return qt_error_string(errno);
    return {};
}

QString stamp_open_file(QFile& file, const EntryStamp& stamp) {
    const timespec times[2] = {stamp.status.st_atim, stamp.status.st_mtim};
    if (::fchmod(file.handle(), stamp.status.st_mode & 07777) != 0 ||
        ::futimens(file.handle(), times) != 0)
        return qt_error_string(errno);
    return {};
}

QString stamp_folder(const QString& native_path, const EntryStamp& stamp) {
    const QByteArray encoded_path = QFile::encodeName(native_path);
    const timespec times[2] = {stamp.status.st_atim, stamp.status.st_mtim};
    if (::chmod(encoded_path.constData(), stamp.status.st_mode & 07777) != 0 ||
        ::utimensat(AT_FDCWD, encoded_path.constData(), times, 0) != 0)
        return qt_error_string(errno);
    return {};
}

#endif

// ---- Contents copied by the kernel ------------------------------------------

#ifdef Q_OS_LINUX

// The kernel caps one call at about 2 GiB anyway; bigger files take several.
constexpr std::size_t kernel_copy_chunk = std::size_t(1) << 30;

struct KernelCopy {
    enum Outcome { done, declined, failed } outcome;
    int error = 0; // the errno of a failure
};

// How copy_file_range says it cannot copy between these two files at all (a
// kernel without it, file systems that do not support it), as opposed to a
// failure of the copy itself.
bool declines_these_files(int error) {
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

// copy_file_range moves the bytes inside the kernel, as cp does, without
// passing them through this process. The explicit offsets leave both files'
// own offsets at the start, so when the kernel declines, even part-way, the
// portable copy simply starts over. A file that looks empty is declined too:
// files whose contents the kernel makes up as they are read (/proc, /sys)
// report the end at once, and reading them is the only way to find out.
KernelCopy copy_in_kernel(int from, int to) {
    loff_t read_offset = 0;
    loff_t write_offset = 0;
    for (;;) {
        const ssize_t copied =
            ::copy_file_range(from, &read_offset, to, &write_offset, kernel_copy_chunk, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return {read_offset == 0 ? KernelCopy::declined : KernelCopy::done};
        const int error = errno;
        if (error == EINTR)
            continue;
        return {declines_these_files(error) ? KernelCopy::declined : KernelCopy::failed, error};
    }
}

#endif

// ---- Refusing a destination inside the source ---------------------------------

// The canonical form the destination will have once created: the nearest
// folder that exists, resolved, followed by the parts still to be made.
QString canonical_destination(const QString& native_destination) {
    QString existing = QDir::cleanPath(QFileInfo(native_destination).absoluteFilePath());
    QStringList missing_parts;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.fileName().isEmpty())
            break;
        missing_parts.prepend(info.fileName());
        existing = info.path();
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + u'/' +
                           missing_parts.join(u'/'));
}

bool is_same_or_inside(const QString& path, const QString& folder) {
    if (path.compare(folder, path_case) == 0)
        return true;
    const QString folder_prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(folder_prefix, path_case);
}

// ---- The walk ------------------------------------------------------------------

class TreeCopier {
public:
    explicit TreeCopier(QString destination_root) : destination_root(std::move(destination_root)) {}

    // Both folders exist; `to` takes the times and permission bits of `from`
    // once everything inside it has been written.
    void copy_folder(const QString& from, const QString& to) {
        EntryStamp stamp;
        if (const QString problem = read_stamp(from, stamp); !problem.isEmpty())
            return fail(QStringLiteral("cannot read the times of \"%1\" (%2)").arg(from, problem));
        if (!QDir(from).isReadable())
            return fail(QStringLiteral("cannot list the folder \"%1\"").arg(from));

        open_folders.push_back(QFileInfo(from).canonicalFilePath());
        QDirIterator entries(from,
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            entries.next();
            copy_entry(entries.fileInfo(), to + u'/' + entries.fileName());
        }
        open_folders.pop_back();

        if (const QString problem = stamp_folder(to, stamp); !problem.isEmpty())
            fail(QStringLiteral("cannot set the times and permissions of \"%1\" (%2)")
                     .arg(to, problem));
    }

    const QStringList& failures() const { return failure_reasons; }

private:
    void copy_entry(const QFileInfo& entry, const QString& to) {
        if (entry.isDir())
            copy_subfolder(entry, to);
        else if (entry.isFile())
            copy_file(entry.filePath(), to);
        else if (entry.isSymLink())
            fail(QStringLiteral("\"%1\" is a link to nothing").arg(entry.filePath()));
        else
            fail(QStringLiteral("\"%1\" is neither a file nor a folder").arg(entry.filePath()));
    }

    // Links are followed, so a link to a folder being copied would never end,
    // and one into the destination would copy the copy.
    void copy_subfolder(const QFileInfo& entry, const QString& to) {
        const QString canonical = entry.canonicalFilePath();
        if (open_folders.contains(canonical, path_case))
            return fail(QStringLiteral("\"%1\" links back to a folder that contains it")
                            .arg(entry.filePath()));
        if (canonical.compare(destination_root, path_case) == 0)
            return fail(QStringLiteral("\"%1\" leads into the destination").arg(entry.filePath()));
        if (!QFileInfo(to).isDir() && !QDir().mkdir(to))
            return fail(QStringLiteral("cannot create the folder \"%1\"").arg(to));
        copy_folder(entry.filePath(), to);
    }

    // Written beside the target and renamed over it, so the target is never
    // seen half-written.
    void copy_file(const QString& from, const QString& to) {
        QFile input(from);
        if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(QStringLiteral("cannot open \"%1\" for reading (%2)")
                            .arg(from, input.errorString()));
        EntryStamp stamp;
        if (const QString problem = read_stamp(from, stamp); !problem.isEmpty())
            return fail(QStringLiteral("cannot read the times of \"%1\" (%2)").arg(from, problem));

        ReplacingFile output(to);
        if (const QString problem = output.create(); !problem.isEmpty())
            return fail(QStringLiteral("cannot create a temporary file beside \"%1\" (%2)")
                            .arg(to, problem));
        if (!copy_contents(input, output, to))
            return;
        if (const QString problem = stamp_open_file(output.file(), stamp); !problem.isEmpty())
            return fail(QStringLiteral("cannot set the times and permissions of \"%1\" (%2)")
                            .arg(to, problem));
        if (const QString problem = output.finish_writing(); !problem.isEmpty())
            return fail(QStringLiteral("cannot write \"%1\" (%2)").arg(to, problem));
        if (const QString problem = output.replace_target(); !problem.isEmpty())
            return fail(QStringLiteral("cannot replace \"%1\" (%2)").arg(to, problem));
    }

    bool copy_contents(QFile& input, ReplacingFile& output, const QString& to) {
#ifdef Q_OS_LINUX
        const KernelCopy kernel_copy = copy_in_kernel(input.handle(), output.file().handle());
        if (kernel_copy.outcome == KernelCopy::done)
            return true;
        if (kernel_copy.outcome == KernelCopy::failed) {
            fail(QStringLiteral("cannot copy \"%1\" to \"%2\" (%3)")
                     .arg(input.fileName(), to, qt_error_string(kernel_copy.error)));
            return false;
        }
#endif
        return copy_through_buffer(input, output, to);
    }

    bool copy_through_buffer(QFile& input, ReplacingFile& output, const QString& to) {
        buffer.resize(copy_buffer_size);
        for (;;) {
            const qint64 count_read = input.read(buffer.data(), copy_buffer_size);
            if (count_read < 0) {
                fail(QStringLiteral("cannot read \"%1\" (%2)")
                         .arg(input.fileName(), input.errorString()));
                return false;
            }
            if (count_read == 0)
                return true;
            if (const QString problem = output.write(buffer.data(), count_read);
                !problem.isEmpty()) {
                fail(QStringLiteral("cannot write \"%1\" (%2)").arg(to, problem));
                return false;
            }
        }
    }

    void fail(const QString& reason) {
        failure_reasons << reason;
    }

    const QString destination_root;
    std::vector<char> buffer;
    QStringList open_folders;
    QStringList failure_reasons;
};

} // namespace

void copy_tree(const QString& source, const QString& destination) {
    const QString native_source = win_path::to_native(source);
    const QString native_destination = win_path::to_native(destination);

    const QFileInfo source_info(native_source);
    if (!source_info.isDir())
        throw OperationError(
            QStringLiteral("Cannot copy \"%1\": it is not a folder.").arg(native_source));
    if (is_same_or_inside(canonical_destination(native_destination),
                          source_info.canonicalFilePath()))
        throw OperationError(QStringLiteral("Cannot copy the folder \"%1\" into \"%2\": the "
                                            "destination lies inside the folder being copied.")
                                 .arg(native_source, native_destination));
    if (!QDir().mkpath(native_destination))
        throw OperationError(
            QStringLiteral("Cannot create the folder \"%1\".").arg(native_destination));

    TreeCopier copier(QFileInfo(native_destination).canonicalFilePath());
    copier.copy_folder(native_source, native_destination);
    if (!copier.failures().isEmpty())
        throw OperationError(
            QStringLiteral("Could not copy everything from \"%1\" into \"%2\": %3.")
                .arg(native_source, native_destination,
                     copier.failures().join(QStringLiteral("; "))));
}

} // namespace tree_copy
