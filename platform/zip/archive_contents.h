#pragma once

#include "platform/base/result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What an archive holds, read from its central directory alone: the names as
// the extraction would write them, and a few small files read whole, without
// extracting anything. For those who must know what a pack is before
// deciding where, or whether, to extract it.
namespace platform::zip {

class Archive;

struct ArchiveItem {
    // Cleaned as the extraction cleans it, '/' between components; never
    // empty, rooted or holding "..".
    QString path;
    qint64 size = 0; // as recorded
    bool folder = false;
    std::size_t entry = 0; // its place in the archive's directory
};

class ArchiveContents {
public:
    // archive_path is a Windows path text. Fails as the extraction would on
    // a file that is no archive.
    static base::Result<ArchiveContents> open(const QString& archive_path);

    ArchiveContents(ArchiveContents&&) noexcept;
    ArchiveContents& operator=(ArchiveContents&&) noexcept;
    ~ArchiveContents();

    const QString& path() const;
    // In archive order; entries left without a usable name are not listed.
    const std::vector<ArchiveItem>& items() const { return items_; }

    // The bytes of the last file listed at path, when it records at most
    // size_cap bytes and reads back whole, size and CRC checked; nothing
    // otherwise.
    [[nodiscard]] std::optional<QByteArray> read_small_file(const QString& path,
                                                            qint64 size_cap) const;

private:
    friend class ZipWriter;

    explicit ArchiveContents(std::unique_ptr<Archive> archive);

    std::unique_ptr<Archive> archive_;
    std::vector<ArchiveItem> items_;
};

} // namespace platform::zip
