#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_descriptor.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <utility>

// The archive's file, read at given offsets by any number of threads at
// once: one open file and no shared position, so the threads never wait on
// each other's seeks.
namespace platform::zip {

// A read-only view of a range of the archive's file, unmapped when it goes.
// Its pages are the system's file cache, not memory of this process, and are
// only read in when touched.
class MappedRange {
public:
    MappedRange() = default;
    ~MappedRange();
    MappedRange(MappedRange&& other) noexcept;
    MappedRange& operator=(MappedRange&& other) noexcept;
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;

    // The range asked for; empty when the system could not map it.
    std::string_view bytes() const { return {data_, size_}; }

private:
    friend class ArchiveFile;
    MappedRange(const char* mapping, std::size_t mapping_size, std::size_t skipped,
                std::size_t size)
        : mapping_(mapping), mapping_size_(mapping_size), data_(mapping + skipped), size_(size) {}
    void release() noexcept;

    // What the system mapped starts at a boundary it chooses, before the range.
    const char* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

class ArchiveFile {
public:
    // archive_path is a Windows path text; a file that does not open fails
    // in libzip's words, as when libzip opens it.
    static base::Result<ArchiveFile> open(const QString& archive_path);

    std::uint64_t size() const { return size_; }

    // Reads up to `size` bytes at `offset`: fewer only at the end of the
    // file. On failure returns -1; call base::last_system_problem() at once, on the same thread.
    std::int64_t read_at(std::uint64_t offset, char* data, std::size_t size) const;

    // Maps `size` bytes at `offset`, which must lie within the file, so that
    // they can be written elsewhere without passing through a buffer of ours.
    // Empty where the system cannot map them; they are then read as above.
    [[nodiscard]] MappedRange map(std::uint64_t offset, std::size_t size) const;

    // Copies up to `size` bytes at `offset` into the file open as the C
    // descriptor `target`, at `target_offset`, inside the system where it can
    // (Linux's copy_file_range), so that they never pass through this process.
    // Returns the bytes copied: fewer, down to 0 on other systems or on any
    // error, leave the rest to an ordinary read and write, which then tells
    // what went wrong.
    std::uint64_t copy_within_system(std::uint64_t offset, std::uint64_t size, int target,
                                     std::uint64_t target_offset) const;

private:
    ArchiveFile(base::UniqueDescriptor descriptor, std::uint64_t size)
        : descriptor_(std::move(descriptor)), size_(size) {}

    // The same reasons as libzip gives when it opens the file itself.
    static base::Failure opening_failure(const QString& archive_path, int system_error);
    // One read at an offset, without touching a shared position.
    std::int64_t read_once(std::uint64_t offset, char* data, std::size_t size) const;

    base::UniqueDescriptor descriptor_;
    std::uint64_t size_ = 0;
};

} // namespace platform::zip
