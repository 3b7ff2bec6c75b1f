/*
 * Opens an archive by reading its central directory through positioned reads, then keeps the file
 * and the directory's records together in one object. Descriptions of entries are built from those
 * records on each request, with the name decoded and the folder mark worked out anew. The overlap
 * check searches the directory first and builds two such descriptions only when it has a pair to
 * report.
 */
#include "platform/zip/detail/archive.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/detail/overlaps.h"
#include "platform/zip/detail/zip_format.h"
#include "platform/zip/name_encoding.h"

namespace platform::zip {

namespace {

// Host systems whose tools mark a folder by the MS-DOS attribute alone, and
// Unix, whose tools may mark it by the mode only.
constexpr std::uint8_t ms_dos = 0, os2 = 6, ntfs = 10, vfat = 14, unix_system = 3;
constexpr std::uint32_t ms_dos_directory = 0x10;
constexpr std::uint32_t unix_type_mask = 0170000, unix_directory = 0040000;

bool marked_as_folder(const DirectoryRecord& record) {
    switch (record.made_by_system) {
    case ms_dos:
    case os2:
    case ntfs:
    case vfat:
        return (record.external_attributes & ms_dos_directory) != 0;
    case unix_system:
        // The upper 16 bits hold the Unix mode: 0x41ED0000 shifted gives octal 040755, whose type
        // bits are 040000, a folder; 0100644 gives 0100000, a plain file.
        return ((record.external_attributes >> 16) & unix_type_mask) == unix_directory;
    default:
        // The attributes of other systems are not interpreted, so only a separator ending the name
        // can make their entries folders.
        return false;
    }
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

} // namespace

QString describe(const Entry& entry, const QString& archive_path) {
    return QStringLiteral("the entry %1 of the archive %2")
        .arg(quoted(entry.name), shown(archive_path));
}

base::Result<Archive> Archive::open(const QString& archive_path) {
    base::Result<ArchiveFile> file = ArchiveFile::open(archive_path);
    if (!file)
        return file.error();
    const ArchiveFile& opened = *file;
    // Borrows the file by reference, so the directory has to be read before the file is moved into
    // the Archive below.
    const ByteSource source{opened.size(),
                            [&opened](std::uint64_t offset, char* data, std::size_t size) {
                                return opened.read_at(offset, data, size);
                            }};
    base::Result<CentralDirectory> directory = read_central_directory(source, archive_path);
    if (!directory)
        return directory.error();
    return Archive(archive_path, std::move(*file), std::move(*directory));
}

Archive::Archive(const QString& path, ArchiveFile file, CentralDirectory directory)
    : path_(path), file_(std::move(file)), directory_(std::move(directory)) {}

// Names are decoded as they are asked for: the table keeps their bytes only.
Entry Archive::entry(std::size_t index) const {
    // The index is not checked: it must be below entry_count().
    const DirectoryRecord& record = directory_.records[index];
    // A name the directory let through always decodes.
    QString name =
        decode_entry_name(directory_.raw_name(record), record.utf8_name).value_or(QString());
    // Either sign is enough: "maps/" is a folder whatever its attributes say. The empty test comes
    // first because back() needs a character.
    const bool folder =
        (!name.isEmpty() && base::is_separator(name.back())) || marked_as_folder(record);
    return Entry{index,         std::move(name),
                 record.size,   record.compressed_size,
                 record.method, (record.flags & format::encrypted_flag) != 0,
                 folder};
}

base::Result<void> Archive::require_separate_entries() const {
    const std::optional<EntryPair> overlap = find_overlap(directory_);
    if (!overlap)
        return {};
    const Entry first = entry(overlap->first);
    const Entry second = entry(overlap->second);
    return base::Failure{
        .kind = base::FailureKind::entries_overlap,
        .archive = path_,
        .entry = first.name,
        .other_entry = second.name,
        .detail = QStringLiteral("Cannot extract the archive %1: the data of the entries %2 and "
                                 "%3 overlap, as in a zip bomb.")
                      .arg(shown(path_), quoted(first.name), quoted(second.name))};
}

} // namespace platform::zip
