#pragma once

#include "platform/base/result.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The archive's central directory, read once into a compact table that every
// thread shares read-only: a few dozen bytes per entry, and the names in one
// block, so that an archive of a hundred thousand entries stays small.
namespace platform::zip {

struct DirectoryRecord {
    // Where the entry's local header starts in the file, past any data that
    // comes before the archive.
    std::uint64_t local_header_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t name_at = 0; // in CentralDirectory::names
    std::uint16_t name_length = 0;
    // Of the name as the record stores it, which the local header repeats.
    std::uint16_t stored_name_length = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint8_t made_by_system = 0;
    bool utf8_name = false;
};

struct CentralDirectory {
    std::vector<DirectoryRecord> records;
    std::string names;

    std::string_view raw_name(const DirectoryRecord& record) const {
        return std::string_view(names).substr(record.name_at, record.name_length);
    }
};

// Where the directory is read from: the archive's file, or for the fuzzer
// its bytes in memory.
struct ByteSource {
    std::uint64_t size = 0;
    // As ArchiveFile::read_at: fewer bytes only at the end, -1 on failure.
    std::function<std::int64_t(std::uint64_t offset, char* data, std::size_t size)> read;
};

// The failure names the archive at archive_path in libzip's words for what
// is wrong, the words its readers have always given.
base::Result<CentralDirectory> read_central_directory(const ByteSource& source,
                                                      const QString& archive_path);

} // namespace platform::zip
