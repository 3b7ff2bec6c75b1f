/*
 * Builds whole reads out of each system's single ones, words opening failures with libzip's codes,
 * and hands a mapping from one owner to the next so that it is released once.
 */
#include "platform/zip/detail/archive_file.h"

#include "platform/zip/detail/archive_failures.h"

#include <zip.h>

#include <cerrno>

// What every system shares; the rest is in archive_file_posix.cpp and
// archive_file_windows.cpp.
namespace platform::zip {

base::Failure ArchiveFile::opening_failure(const QString& archive_path, int system_error) {
    return system_error == ENOENT ? archive_failure(archive_path, ZIP_ER_NOENT)
                                  : archive_failure(archive_path, ZIP_ER_OPEN, system_error);
}

std::int64_t ArchiveFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
    std::size_t done = 0;
    // A single read may return less than asked, so each pass resumes after the bytes already in
    // place.
    while (done < size) {
        const std::int64_t count = read_once(offset + done, data + done, size - done);
        if (count < 0)
            return -1;
        // Zero means the end of the file; without this exit the loop would never finish there.
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(done);
}

MappedRange::~MappedRange() {
    release();
}

// The source keeps a null mapping, which release() skips when it is destroyed.
MappedRange::MappedRange(MappedRange&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedRange& MappedRange::operator=(MappedRange&& other) noexcept {
    if (this != &other) {
        // Must come before the fields are overwritten, since they alone tell what to unmap.
        release();
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapping_size_ = std::exchange(other.mapping_size_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

} // namespace platform::zip
