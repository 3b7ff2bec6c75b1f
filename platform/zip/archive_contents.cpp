/*
 * Lists the entries of a zip archive once, on opening, and reads single files from it on request.
 * open() moves the opened archive to the heap and the constructor builds the list from it. Each
 * listed item keeps its index in the archive, which is how read_small_file() gets from a path back
 * to the entry.
 */
#include "platform/zip/archive_contents.h"

#include "platform/base/system_rules.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/entry_reader.h"
#include "platform/zip/entry_name.h"

#include <algorithm>
#include <string_view>

namespace platform::zip {

namespace {

// The same rules as the extraction's, so that a listed name is the path the
// extraction writes.
std::vector<ArchiveItem> list_items(const Archive& archive) {
    const bool windows_file_names = base::file_names_ignore_case();
    std::vector<ArchiveItem> items;
    items.reserve(archive.entry_count());
    for (std::size_t index = 0; index < archive.entry_count(); ++index) {
        const Entry entry = archive.entry(index);
        QString path = clean_entry_name(entry.name, windows_file_names);
        // Skipped entries make list positions differ from archive positions: if entry 1 of three
        // is dropped, the second item carries index 2.
        if (path.isEmpty())
            continue;
        path.replace(u'\\', u'/');
        items.push_back({std::move(path), static_cast<qint64>(entry.size), entry.folder, index});
    }
    return items;
}

} // namespace

base::Result<ArchiveContents> ArchiveContents::open(const QString& archive_path) {
    base::Result<Archive> archive = Archive::open(archive_path);
    if (!archive)
        return std::move(archive).error();
    return ArchiveContents(std::make_unique<Archive>(std::move(*archive)));
}

// Members are initialised in declaration order, so archive_ has to be declared before items_,
// whose list is read through it.
ArchiveContents::ArchiveContents(std::unique_ptr<Archive> archive)
    : archive_(std::move(archive)), items_(list_items(*archive_)) {}

// A moved-from object holds a null archive_, so path() and read_small_file() must not be called on
// it.
ArchiveContents::ArchiveContents(ArchiveContents&&) noexcept = default;
ArchiveContents& ArchiveContents::operator=(ArchiveContents&&) noexcept = default;
ArchiveContents::~ArchiveContents() = default;

const QString& ArchiveContents::path() const {
    return archive_->path();
}

std::optional<QByteArray> ArchiveContents::read_small_file(const QString& path,
                                                           qint64 size_cap) const {
    // Reverse iterators rather than a reversed view, which clang cannot
    // compile against this libstdc++.
    const auto listed = std::find_if(items_.rbegin(), items_.rend(), [&](const ArchiveItem& item) {
        // Among files sharing a path, the last one listed wins. The match is case-sensitive and
        // expects forward slashes.
        return !item.folder && item.path == path;
    });
    // Checked before the reserve below, so a large listed size allocates nothing; a size equal to
    // size_cap passes.
    if (listed == items_.rend() || listed->size > size_cap)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(listed->size);
    EntryReader reader(*archive_, static_cast<std::uint64_t>(size_cap));
    const base::Result<void> read =
        reader.read(archive_->entry(listed->entry), [&](std::string_view piece) {
            bytes.append(piece.data(), static_cast<qsizetype>(piece.size()));
            return base::Result<void>();
        });
    // Bytes already appended are dropped, and the caller sees the same result as for a path not
    // found.
    if (!read)
        return std::nullopt;
    return bytes;
}

} // namespace platform::zip
