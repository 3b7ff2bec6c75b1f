#include "platform/zip/detail/archive_file.h"

#include "platform/base/unique_handle.h"
#include "platform/base/win_path.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace platform::zip {

namespace {

HANDLE handle_of(const base::UniqueDescriptor& descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor.get()));
}

// Views start at a multiple of this, not of the page size.
std::uint64_t allocation_granularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

} // namespace

// Other programs may read and write the file meanwhile, as on other systems;
// Windows refuses to cut short a file while a view of it is mapped.
base::Result<ArchiveFile> ArchiveFile::open(const QString& archive_path) {
    int opened = -1;
    _wsopen_s(&opened, base::to_win32(archive_path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
    base::UniqueDescriptor descriptor(opened);
    struct _stat64 status;
    if (!descriptor || _fstat64(descriptor.get(), &status) != 0)
        return opening_failure(archive_path, errno);
    return ArchiveFile(std::move(descriptor), static_cast<std::uint64_t>(status.st_size));
}

std::int64_t ArchiveFile::read_once(std::uint64_t offset, char* data, std::size_t size) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle_of(descriptor_), data, asked, &count, &at))
        return count;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// The view keeps the mapping object alive once its handle is closed.
MappedRange ArchiveFile::map(std::uint64_t offset, std::size_t size) const {
    if (size == 0)
        return {};
    const base::UniqueHandle mapping(
        CreateFileMappingW(handle_of(descriptor_), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping)
        return {};
    static const std::uint64_t granularity = allocation_granularity();
    const std::uint64_t start = offset - offset % granularity;
    const auto skipped = static_cast<std::size_t>(offset - start);
    void* const view = MapViewOfFile(mapping.get(), FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                                     static_cast<DWORD>(start), skipped + size);
    if (view == nullptr)
        return {};
    return MappedRange(static_cast<const char*>(view), skipped + size, skipped, size);
}

void MappedRange::release() noexcept {
    if (mapping_ != nullptr)
        UnmapViewOfFile(mapping_);
}

std::uint64_t ArchiveFile::copy_within_system(std::uint64_t, std::uint64_t, int,
                                              std::uint64_t) const {
    return 0;
}

} // namespace platform::zip
