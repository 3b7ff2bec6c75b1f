#include "platform/files/file_copy.h"

#include "platform/files/detail/file_copy_failures.h"
#include "platform/files/detail/file_copy_steps.h"

#include "platform/base/stop_signal.h"
#include "platform/base/unique_descriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::files {

namespace {

bool same_time(const timespec& left, const timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

mode_t permission_bits(const struct stat& status) {
    return status.st_mode & 07777;
}

// Reads from offset until `size` bytes are in or the file ends; gives the
// count read, or -1.
ssize_t read_at(int descriptor, char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(descriptor, data + done, size - done, offset + done);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += count;
    }
    return static_cast<ssize_t>(done);
}

// ---- Keeping a target that already holds the same bytes ------------------------

bool holds_same_bytes(int source, int target, off_t size) {
    std::vector<char> first = chunk_for(size);
    std::vector<char> second = chunk_for(size);
    for (off_t offset = 0; offset < size;) {
        // The copy that follows then stops at once.
        if (base::run_stop_signal().requested())
            return false;
        const std::size_t wanted = std::min<off_t>(first.size(), size - offset);
        if (read_at(source, first.data(), wanted, offset) != ssize_t(wanted) ||
            read_at(target, second.data(), wanted, offset) != ssize_t(wanted) ||
            std::memcmp(first.data(), second.data(), wanted) != 0)
            return false;
        offset += wanted;
    }
    return true;
}

// Reading the target for the comparison must not move its access time; only
// its owner may ask for that, though, so others read it plainly and set the
// time again afterwards.
struct OpenTarget {
    base::UniqueDescriptor descriptor;
    bool access_time_kept;
};

OpenTarget open_without_access_time(const QByteArray& path) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
#ifdef O_NOATIME
    base::UniqueDescriptor descriptor(::open(path.constData(), flags | O_NOATIME));
    if (descriptor || errno != EPERM) {
        const bool kept = descriptor.is_open();
        return {std::move(descriptor), kept};
    }
#endif
    return {base::UniqueDescriptor(::open(path.constData(), flags)), false};
}

// The same size and modification time make an unchanged copy likely; only the
// bytes themselves make it certain, since tools that stamp every file with
// one fixed time are common. A file with other names (hard links) is not
// kept: restamping it would change those too, where a replacement leaves them
// alone. Anything that does not work out here simply leads to an ordinary copy.
bool keep_identical_target(int source, const struct stat& source_status,
                           const QByteArray& target_path) {
    struct stat target_status;
    if (::lstat(target_path.constData(), &target_status) != 0 || !S_ISREG(target_status.st_mode) ||
        target_status.st_nlink != 1 || target_status.st_size != source_status.st_size ||
        !same_time(target_status.st_mtim, source_status.st_mtim))
        return false;
    const auto [target, access_time_kept] = open_without_access_time(target_path);
    if (!target.is_open() || !holds_same_bytes(source, target.get(), source_status.st_size))
        return false;
    if (permission_bits(target_status) != permission_bits(source_status) &&
        ::fchmod(target.get(), permission_bits(source_status)) != 0)
        return false;
    const timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    if (!(access_time_kept && same_time(target_status.st_atim, source_status.st_atim)) &&
        ::futimens(target.get(), times) != 0)
        return false;
    return true;
}

// ---- Writing a new copy ----------------------------------------------------------

#ifdef Q_OS_LINUX

// How copy_file_range says it cannot copy between these two files at all (a
// kernel without it, file systems that do not support it), as opposed to a
// failure of the copy itself.
bool declines_these_files(int error) {
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

enum class KernelCopy { done, declined, stopped };

// One call copies at most this much, so that a stop is seen within a fraction
// of a second even in a file of gigabytes.
constexpr off_t kernel_piece = off_t(16) << 20;

// copy_file_range moves the bytes inside the kernel, as cp does, without
// passing them through this process. The explicit offsets leave both files'
// own offsets alone, so when the kernel declines, even part-way, the copy
// through this process simply starts over. The known size spares the call
// that would only find the end. A file that looks empty, or gives nothing at
// once, is declined: files whose contents the kernel makes up as they are read
// (/proc, /sys) report no size or a made-up one, and reading them is the only
// way to find out. The bytes told to `told` before a decline part-way are
// taken back, since the copy starts over.
base::Result<KernelCopy, base::SystemProblem> copy_in_kernel(int from, int to, off_t size,
                                                             const CopiedBytes& told) {
    if (size == 0)
        return KernelCopy::declined;
    loff_t read_offset = 0;
    loff_t write_offset = 0;
    while (read_offset < size) {
        if (base::run_stop_signal().requested())
            return KernelCopy::stopped;
        const ssize_t copied = ::copy_file_range(from, &read_offset, to, &write_offset,
                                                 std::min(kernel_piece, size - read_offset), 0);
        if (copied == 0)
            return read_offset == 0 ? KernelCopy::declined : KernelCopy::done;
        if (copied < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (declines_these_files(error)) {
                if (told && read_offset > 0)
                    told(-read_offset);
                return KernelCopy::declined;
            }
            return base::SystemProblem{qt_error_string(error), base::cause_of_errno(error)};
        }
        if (told)
            told(copied);
    }
    return KernelCopy::done;
}

#endif

base::SystemProblem errno_problem() {
    return base::last_system_problem(qt_error_string(errno));
}

base::Result<void> copy_through_process(int source, off_t size, base::ReplacingFile& output,
                                        const QString& from, const QString& to,
                                        const CopiedBytes& copied) {
    // Read at offsets, so that the file's own offset, left where the kernel's
    // attempt put it, does not matter.
    off_t offset = 0;
    const auto read_next = [source, &offset](char* data, qint64 wanted) {
        const ssize_t count = read_at(source, data, static_cast<std::size_t>(wanted), offset);
        if (count > 0)
            offset += count;
        return static_cast<qint64>(count);
    };
    const PieceSource pieces{read_next, errno_problem};
    return copy_pieces(pieces, size, output, from, to, copied);
}

base::Result<void> copy_contents(int source, off_t size, base::ReplacingFile& output,
                                 const QString& from, const QString& to,
                                 const CopiedBytes& copied) {
#ifdef Q_OS_LINUX
    const base::Result<KernelCopy, base::SystemProblem> kernel_copy =
        copy_in_kernel(source, output.file().handle(), size, copied);
    if (!kernel_copy)
        return base::file_failure(base::FailureKind::file_not_written, to, kernel_copy.error(),
                                  QStringLiteral("cannot copy \"%1\" to \"%2\" (%3)")
                                      .arg(from, to, kernel_copy.error().words));
    switch (*kernel_copy) {
    case KernelCopy::done:
        return {};
    case KernelCopy::stopped:
        return base::cancelled_failure(QStringLiteral("the copy of ") + to);
    case KernelCopy::declined:
        break;
    }
#endif
    return copy_through_process(source, size, output, from, to, copied);
}

base::Result<void, base::SystemProblem> stamp_open_file(int descriptor, const struct stat& status) {
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(descriptor, permission_bits(status)) != 0 || ::futimens(descriptor, times) != 0)
        return errno_problem();
    return {};
}

} // namespace

base::Result<void> copy_file(const QString& from, const QString& to, const CopyOptions& options) {
    const base::UniqueDescriptor source(
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (!source.is_open())
        return source_unreadable(from, errno_problem(),
                                 QStringLiteral("cannot open \"%1\" for reading (%2)"));
    struct stat status;
    if (::fstat(source.get(), &status) != 0)
        return source_unreadable(from, errno_problem(),
                                 QStringLiteral("cannot read the times of \"%1\" (%2)"));
    const bool of_source = options.times == Times::of_source;
    if (options.target == Target::may_exist && of_source &&
        keep_identical_target(source.get(), status, QFile::encodeName(to)))
        return {};
    StampFile stamp;
    if (of_source)
        stamp = [&](QFile& file) { return stamp_open_file(file.handle(), status); };
    return write_new_copy(
        to,
        [&](base::ReplacingFile& output) {
            return copy_contents(source.get(), status.st_size, output, from, to, options.copied);
        },
        stamp);
}

} // namespace platform::files
