#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The archive's file, read at given offsets by any number of threads at
// once: one open file and no shared position, so the threads never wait on
// each other's seeks.
namespace platform::zip {

class ArchiveFile {
public:
    // native_path is in the file system's form. Nothing when it does not
    // open; errno then tells why.
    static std::optional<ArchiveFile> open(const QString& native_path);
    ArchiveFile(ArchiveFile&& other) noexcept;
    ArchiveFile& operator=(ArchiveFile&&) = delete;
    ~ArchiveFile();

    std::uint64_t size() const { return size_; }

    // Reads up to `size` bytes at `offset`: fewer only at the end of the
    // file. On failure returns -1; call base::last_system_problem() at once, on the same thread.
    std::int64_t read_at(std::uint64_t offset, char* data, std::size_t size) const;

    // Copies up to `size` bytes at `offset` into the file open as the C
    // descriptor `target`, at `target_offset`, inside the system where it can
    // (Linux's copy_file_range), so that they never pass through this process.
    // Returns the bytes copied: fewer, down to 0 on other systems or on any
    // error, leave the rest to an ordinary read and write, which then tells
    // what went wrong.
    std::uint64_t copy_within_system(std::uint64_t offset, std::uint64_t size, int target,
                                     std::uint64_t target_offset) const;

private:
    ArchiveFile() = default;

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace platform::zip
