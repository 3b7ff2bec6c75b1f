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

private:
    ArchiveFile() = default;

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace platform::zip
