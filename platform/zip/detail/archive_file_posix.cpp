#include "platform/zip/detail/archive_file.h"

#include "platform/base/win_path.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::zip {

base::Result<ArchiveFile> ArchiveFile::open(const QString& archive_path) {
    base::UniqueDescriptor descriptor(
        ::open(QFile::encodeName(base::to_native(archive_path)).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (!descriptor || fstat(descriptor.get(), &status) != 0)
        return opening_failure(archive_path, errno);
    return ArchiveFile(std::move(descriptor), static_cast<std::uint64_t>(status.st_size));
}

std::int64_t ArchiveFile::read_once(std::uint64_t offset, char* data, std::size_t size) const {
    std::int64_t count;
    do
        count = ::pread(descriptor_.get(), data, size, static_cast<off_t>(offset));
    while (count < 0 && errno == EINTR);
    return count;
}

// Another program that cuts the file short while it is mapped would have the
// system end this one (SIGBUS) when a page past the new end is touched. That
// takes deliberately truncating the very archive being installed, which no
// ordinary program does; the files written so far are then only temporaries
// beside their targets, removed by the next run, as after any kill.
MappedRange ArchiveFile::map(std::uint64_t offset, std::size_t size) const {
    if (size == 0)
        return {};
    static const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    const auto skipped = static_cast<std::size_t>(offset - start);
    void* const mapping = ::mmap(nullptr, skipped + size, PROT_READ, MAP_PRIVATE, descriptor_.get(),
                                 static_cast<off_t>(start));
    if (mapping == MAP_FAILED)
        return {};
    return MappedRange(static_cast<const char*>(mapping), skipped + size, skipped, size);
}

void MappedRange::release() noexcept {
    if (mapping_ != nullptr)
        ::munmap(const_cast<char*>(mapping_), mapping_size_);
}

std::uint64_t ArchiveFile::copy_within_system(std::uint64_t offset, std::uint64_t size, int target,
                                              std::uint64_t target_offset) const {
    std::uint64_t done = 0;
    auto from = static_cast<off_t>(offset);
    auto to = static_cast<off_t>(target_offset);
    while (done < size) {
        const ssize_t count =
            ::copy_file_range(descriptor_.get(), &from, target, &to, size - done, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::uint64_t>(count);
    }
    return done;
}

} // namespace platform::zip
