#pragma once

#include "platform/base/result.h"
#include "platform/zip/detail/archive_file.h"
#include "platform/zip/detail/central_directory.h"

#include <QString>

#include <cstdint>

// An archive opened for reading: its file and its directory, read once and
// then shared read-only by every thread that extracts from it.
namespace platform::zip {

struct Entry {
    std::size_t index = 0;
    QString name; // as stored, decoded, for messages
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
    bool folder = false;
};

// "the entry "name" of the archive "path"", as a failure's technical detail
// names an entry.
QString describe(const Entry& entry, const QString& archive_path);

class Archive {
public:
    // archive_path is a Windows path text.
    static base::Result<Archive> open(const QString& archive_path);

    const QString& path() const { return path_; }
    const ArchiveFile& file() const { return file_; }
    std::size_t entry_count() const { return directory_.records.size(); }
    const DirectoryRecord& record(std::size_t index) const { return directory_.records[index]; }
    Entry entry(std::size_t index) const;
    // Fails naming two entries whose data share bytes of the archive, as the
    // zip bombs that expand one small block many times over do.
    base::Result<void> require_separate_entries() const;

private:
    Archive(const QString& path, ArchiveFile file, CentralDirectory directory);

    QString path_;
    ArchiveFile file_;
    CentralDirectory directory_;
};

} // namespace platform::zip
