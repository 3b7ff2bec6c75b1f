#include "platform/zip/detail/archive_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform::zip {

namespace {

int open_descriptor(const QString& native_path) {
#ifdef Q_OS_WIN
    int descriptor = -1;
    _wsopen_s(&descriptor, reinterpret_cast<const wchar_t*>(native_path.utf16()),
              _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
    return descriptor;
#else
    return ::open(QFile::encodeName(native_path).constData(), O_RDONLY | O_CLOEXEC);
#endif
}

bool read_file_size(int descriptor, std::uint64_t& size) {
#ifdef Q_OS_WIN
    struct _stat64 status;
    if (_fstat64(descriptor, &status) != 0)
        return false;
#else
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
#endif
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void close_descriptor(int descriptor) {
#ifdef Q_OS_WIN
    _close(descriptor);
#else
    ::close(descriptor);
#endif
}

// One read at an offset, without touching a shared position.
std::int64_t read_once(int descriptor, std::uint64_t offset, char* data, std::size_t size) {
#ifdef Q_OS_WIN
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (ReadFile(handle, data, asked, &count, &at))
        return count;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
#else
    std::int64_t count;
    do
        count = ::pread(descriptor, data, size, static_cast<off_t>(offset));
    while (count < 0 && errno == EINTR);
    return count;
#endif
}

} // namespace

std::optional<ArchiveFile> ArchiveFile::open(const QString& native_path) {
    ArchiveFile file;
    file.descriptor_ = open_descriptor(native_path);
    if (file.descriptor_ < 0)
        return std::nullopt;
    if (!read_file_size(file.descriptor_, file.size_))
        return std::nullopt;
    return file;
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

ArchiveFile::~ArchiveFile() {
    if (descriptor_ >= 0)
        close_descriptor(descriptor_);
}

std::int64_t ArchiveFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t count = read_once(descriptor_, offset + done, data + done, size - done);
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(done);
}

#ifdef Q_OS_LINUX
std::uint64_t ArchiveFile::copy_within_system(std::uint64_t offset, std::uint64_t size, int target,
                                              std::uint64_t target_offset) const {
    std::uint64_t done = 0;
    auto from = static_cast<off_t>(offset);
    auto to = static_cast<off_t>(target_offset);
    while (done < size) {
        const ssize_t count = ::copy_file_range(descriptor_, &from, target, &to, size - done, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::uint64_t>(count);
    }
    return done;
}
#else
std::uint64_t ArchiveFile::copy_within_system(std::uint64_t, std::uint64_t, int,
                                              std::uint64_t) const {
    return 0;
}
#endif

} // namespace platform::zip
