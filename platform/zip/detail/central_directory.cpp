#include "platform/zip/detail/central_directory.h"

#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/detail/little_endian.h"
#include "platform/zip/detail/zip_format.h"
#include "platform/zip/name_encoding.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace platform::zip {

namespace {

using namespace format;

constexpr std::size_t central_size = 46;
constexpr std::size_t largest_comment = 0xFFFF;
constexpr std::uint16_t unicode_path_extra = 0x7075;
// Deflate codes 258 bytes in two bits at best, so its data never expands
// beyond this many times its size.
constexpr std::uint64_t deflate_expansion = 1032;
constexpr std::uint64_t largest_signed = std::numeric_limits<std::int64_t>::max();
// The search reads candidate directories of this many times the file's size
// at most, so that a tail full of end records cannot make it quadratic.
constexpr std::uint64_t search_budget_per_byte = 2;

std::uint32_t signature_at(std::string_view bytes, std::size_t at) {
    return FieldReader(bytes.substr(at, 4)).u32();
}

// The archive's bytes, and the failure that names the archive in libzip's
// words for what is wrong with them.
class ArchiveBytes {
public:
    ArchiveBytes(const ByteSource& source, const QString& archive_path)
        : source_(source), archive_path_(archive_path) {}

    std::uint64_t size() const { return source_.size; }

    base::Failure failure(int zip_error, int system_error = 0) const {
        return archive_failure(archive_path_, zip_error, system_error);
    }

    base::Result<std::string> block(std::uint64_t offset, std::uint64_t size) const {
        if (offset > source_.size || size > source_.size - offset)
            return failure(ZIP_ER_INCONS);
        std::string block(size, '\0');
        const std::int64_t count = source_.read(offset, block.data(), block.size());
        if (count < 0)
            return failure(ZIP_ER_READ, errno);
        if (static_cast<std::uint64_t>(count) != size)
            return failure(ZIP_ER_EOF);
        return block;
    }

private:
    const ByteSource& source_;
    const QString& archive_path_;
};

// What the end records say about the directory.
struct DirectoryPlace {
    std::uint64_t entry_count = 0;
    std::uint64_t size = 0;
    std::uint64_t recorded_offset = 0;
    // Where the directory must end in the file: the first end record.
    std::uint64_t end = 0;
    bool zip64 = false;
};

// The ZIP64 end record sits where the locator says, unless data before the
// archive moved it: then it sits right before the locator.
base::Result<DirectoryPlace> read_zip64_end(const ArchiveBytes& bytes, std::uint64_t locator_at,
                                            std::string_view locator) {
    FieldReader fields(locator);
    fields.u32();
    fields.u32();
    const std::uint64_t recorded = fields.u64();
    const std::uint64_t physical = locator_at >= zip64_end_size ? locator_at - zip64_end_size : 0;
    for (const std::uint64_t at : {recorded, physical}) {
        const base::Result<std::string> record = bytes.block(at, zip64_end_size);
        if (!record || signature_at(*record, 0) != zip64_end_signature)
            continue;
        FieldReader end(*record);
        end.take(16);
        const std::uint32_t disk = end.u32();
        const std::uint32_t directory_disk = end.u32();
        const std::uint64_t on_this_disk = end.u64();
        DirectoryPlace place{.entry_count = end.u64(),
                             .size = end.u64(),
                             .recorded_offset = end.u64(),
                             .end = at,
                             .zip64 = true};
        if (disk != 0 || directory_disk != 0 || on_this_disk != place.entry_count)
            return bytes.failure(ZIP_ER_MULTIDISK);
        return place;
    }
    return bytes.failure(ZIP_ER_INCONS);
}

base::Result<DirectoryPlace> read_end(const ArchiveBytes& bytes, std::string_view tail,
                                      std::uint64_t tail_at, std::size_t end_at) {
    FieldReader end(tail.substr(end_at, end_size));
    end.u32();
    const std::uint16_t disk = end.u16();
    const std::uint16_t directory_disk = end.u16();
    const std::uint16_t on_this_disk = end.u16();
    DirectoryPlace place{.entry_count = end.u16(),
                         .size = end.u32(),
                         .recorded_offset = end.u32(),
                         .end = tail_at + end_at};
    const std::uint16_t comment_length = end.u16();
    if (tail.size() - end_at - end_size < comment_length)
        return bytes.failure(ZIP_ER_INCONS);
    if (end_at >= zip64_locator_size &&
        signature_at(tail, end_at - zip64_locator_size) == zip64_locator_signature)
        return read_zip64_end(bytes, place.end - zip64_locator_size,
                              tail.substr(end_at - zip64_locator_size, zip64_locator_size));
    if (disk != 0 || directory_disk != 0 || on_this_disk != place.entry_count)
        return bytes.failure(ZIP_ER_MULTIDISK);
    return place;
}

// Offsets count from the start of the archive, which is not the start of the
// file when other data comes first: the directory then ends right where the
// end records begin, and the difference is the size of that data.
base::Result<std::uint64_t> find_prefix(const ArchiveBytes& bytes, const DirectoryPlace& place) {
    if (place.recorded_offset > place.end || place.size > place.end - place.recorded_offset)
        return bytes.failure(ZIP_ER_INCONS);
    if (place.size == 0)
        return std::uint64_t{0};
    const std::uint64_t prefix = place.end - place.size - place.recorded_offset;
    for (const std::uint64_t candidate : {std::uint64_t{0}, prefix}) {
        const base::Result<std::string> start = bytes.block(place.recorded_offset + candidate, 4);
        if (start && signature_at(*start, 0) == central_signature)
            return candidate;
    }
    return bytes.failure(ZIP_ER_NOZIP);
}

struct ExtraFields {
    std::optional<std::string_view> zip64;
    std::optional<std::string_view> unicode_path;
};

// Bytes left after the last whole field are allowed only as the zero padding
// that aligning tools add.
[[nodiscard]] std::optional<ExtraFields> parse_extra(std::string_view extra) {
    ExtraFields found;
    FieldReader fields(extra);
    while (fields.left() >= 4) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t length = fields.u16();
        const std::string_view data = fields.take(length);
        if (fields.is_short())
            return std::nullopt;
        if (id == zip64_extra && !found.zip64)
            found.zip64 = data;
        else if (id == unicode_path_extra && !found.unicode_path)
            found.unicode_path = data;
    }
    const std::string_view rest = fields.take(fields.left());
    if (std::any_of(rest.begin(), rest.end(), [](char byte) { return byte != 0; }))
        return std::nullopt;
    return found;
}

// The Info-ZIP field holds the name in UTF-8, for the name stored beside it
// whose CRC it records.
[[nodiscard]] std::optional<std::string_view> unicode_path(std::string_view stored_name,
                                                           const ExtraFields& extra) {
    if (!extra.unicode_path || extra.unicode_path->size() < 5)
        return std::nullopt;
    FieldReader fields(*extra.unicode_path);
    if (fields.number(1) != 1)
        return std::nullopt;
    const std::uint32_t recorded_crc = fields.u32();
    const uLong stored_crc = crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()),
                                   static_cast<uInt>(stored_name.size()));
    const std::string_view name = fields.take(fields.left());
    if (stored_crc != recorded_crc || !is_well_formed_utf8(name))
        return std::nullopt;
    return name;
}

class RecordReader {
public:
    RecordReader(const ArchiveBytes& bytes, CentralDirectory& directory)
        : bytes_(bytes), directory_(directory) {}

    // Reads the record at the start of `record_bytes` and gives its length.
    base::Result<std::size_t> read(std::string_view record_bytes) {
        if (record_bytes.size() < central_size ||
            signature_at(record_bytes, 0) != central_signature)
            return bytes_.failure(ZIP_ER_NOZIP);
        FieldReader fields(record_bytes);
        fields.u32();
        DirectoryRecord record;
        record.made_by_system = static_cast<std::uint8_t>(fields.u16() >> 8);
        fields.u16();
        record.flags = fields.u16();
        record.method = fields.u16();
        fields.u32();
        record.crc = fields.u32();
        record.compressed_size = fields.u32();
        record.size = fields.u32();
        const std::uint16_t name_length = fields.u16();
        const std::uint16_t extra_length = fields.u16();
        const std::uint16_t comment_length = fields.u16();
        const std::uint16_t disk = fields.u16();
        fields.u16();
        record.external_attributes = fields.u32();
        std::uint64_t offset = fields.u32();
        std::string stored_name(fields.take(name_length));
        const std::string_view extra_bytes = fields.take(extra_length);
        const std::string_view comment = fields.take(comment_length);
        if (fields.is_short())
            return bytes_.failure(ZIP_ER_INCONS);
        // A NUL would cut the name short where C strings carry it.
        std::replace(stored_name.begin(), stored_name.end(), '\0', ' ');
        const bool flagged = (record.flags & utf8_flag) != 0;
        const std::optional<ExtraFields> extra = parse_extra(extra_bytes);
        if (!extra ||
            (flagged && (!is_well_formed_utf8(stored_name) || !is_well_formed_utf8(comment))))
            return bytes_.failure(ZIP_ER_INCONS);
        if (auto applied = apply_zip64(record, offset, disk, *extra); !applied)
            return std::move(applied).error();
        if (offset > largest_signed)
            return bytes_.failure(ZIP_ER_SEEK, EFBIG);
        record.local_header_offset = offset;
        record.stored_name_length = name_length;
        keep_name(record, stored_name, unicode_path(stored_name, *extra), flagged);
        directory_.records.push_back(record);
        return central_size + name_length + extra_length + comment_length;
    }

private:
    // The 64-bit values stand in the extra field, in this order, for each
    // field of the record that holds its largest value.
    base::Result<void> apply_zip64(DirectoryRecord& record, std::uint64_t& offset,
                                   std::uint16_t disk, const ExtraFields& extra) const {
        const bool needs_size = record.size == in_zip64_field;
        const bool needs_compressed = record.compressed_size == in_zip64_field;
        const bool needs_offset = offset == in_zip64_field;
        if (!needs_size && !needs_compressed && !needs_offset)
            return {};
        if (!extra.zip64)
            return bytes_.failure(ZIP_ER_INCONS);
        FieldReader fields(*extra.zip64);
        if (needs_size)
            record.size = fields.u64();
        if (needs_compressed)
            record.compressed_size = fields.u64();
        if (needs_offset)
            offset = fields.u64();
        if (disk == in_zip64_count)
            fields.u32();
        if (fields.is_short())
            return bytes_.failure(ZIP_ER_INCONS);
        return {};
    }

    void keep_name(DirectoryRecord& record, std::string_view stored_name,
                   std::optional<std::string_view> utf8_name, bool flagged) {
        const std::string_view name = utf8_name.value_or(stored_name);
        record.utf8_name = flagged || utf8_name.has_value();
        record.name_at = static_cast<std::uint32_t>(directory_.names.size());
        record.name_length = static_cast<std::uint16_t>(name.size());
        directory_.names.append(name);
    }

    const ArchiveBytes& bytes_;
    CentralDirectory& directory_;
};

// The classic end record counts entries modulo 65,536 when a writer avoids
// ZIP64, so the directory's size decides where it ends.
[[nodiscard]] bool count_matches(const DirectoryPlace& place, std::size_t count) {
    return place.zip64 ? count == place.entry_count : count % 0x10000 == place.entry_count;
}

// Every record takes its fixed part at least, and a classic count of 0 for a
// directory that holds something stands for 65,536 entries or more: an end
// record that fails this is refused before its directory is read.
[[nodiscard]] bool could_hold_its_entries(const DirectoryPlace& place) {
    const std::uint64_t fewest =
        !place.zip64 && place.entry_count == 0 && place.size > 0 ? 0x10000 : place.entry_count;
    return place.size / central_size >= fewest;
}

// A size the record cannot mean for this file: beyond what a signed 64-bit
// count holds, data reaching past the end of the file, or more bytes than
// the method can expand the compressed ones to.
[[nodiscard]] bool sizes_can_be_true(const DirectoryRecord& record, std::uint64_t file_size) {
    if (record.size > largest_signed || record.compressed_size > largest_signed)
        return false;
    const std::uint64_t data_at =
        record.local_header_offset + local_header_size + record.stored_name_length;
    if (data_at > file_size || record.compressed_size > file_size - data_at)
        return false;
    if ((record.flags & encrypted_flag) != 0)
        return true;
    switch (record.method) {
    case stored:
        return record.size <= record.compressed_size;
    case deflated:
        return (record.size + deflate_expansion - 1) / deflate_expansion <= record.compressed_size;
    default:
        return true;
    }
}

// The directory's records, whatever their count.
base::Result<CentralDirectory> read_records(const ArchiveBytes& bytes, const DirectoryPlace& place,
                                            std::uint64_t prefix) {
    const base::Result<std::string> block = bytes.block(place.recorded_offset + prefix, place.size);
    if (!block)
        return block.error();
    CentralDirectory directory;
    directory.records.reserve(
        std::min<std::uint64_t>(place.entry_count, place.size / central_size));
    RecordReader reader(bytes, directory);
    std::string_view left = *block;
    while (!left.empty()) {
        const base::Result<std::size_t> length = reader.read(left);
        if (!length)
            return length.error();
        left.remove_prefix(*length);
    }
    for (DirectoryRecord& record : directory.records) {
        record.local_header_offset += prefix;
        if (!sizes_can_be_true(record, bytes.size()))
            return bytes.failure(ZIP_ER_INCONS);
    }
    directory.records.shrink_to_fit();
    directory.names.shrink_to_fit();
    return directory;
}

// Tries the end records of the file's tail one by one. Each distinct
// directory is read once, whatever number of end records point at it, and
// the directories read together stay within a budget in proportion to the
// file, so that the time taken stays linear in its size.
class DirectorySearch {
public:
    explicit DirectorySearch(const ArchiveBytes& bytes)
        : bytes_(bytes), budget_(search_budget_per_byte * bytes.size()) {}

    base::Result<CentralDirectory> try_end_record(std::string_view tail, std::uint64_t tail_at,
                                                  std::size_t end_at) {
        const base::Result<DirectoryPlace> place = read_end(bytes_, tail, tail_at, end_at);
        if (!place)
            return place.error();
        if (!could_hold_its_entries(*place))
            return bytes_.failure(ZIP_ER_INCONS);
        const base::Result<std::uint64_t> prefix = find_prefix(bytes_, *place);
        if (!prefix)
            return prefix.error();
        // A directory met before is read again only for an end record whose
        // count it holds.
        const Key key{place->recorded_offset + *prefix, place->size};
        if (const auto known = outcomes_.find(key); known != outcomes_.end()) {
            if (!known->second)
                return known->second.error();
            if (!count_matches(*place, *known->second))
                return bytes_.failure(ZIP_ER_INCONS);
            return read_and_remember(key, *place, *prefix);
        }
        if (!spend(place->size))
            return bytes_.failure(ZIP_ER_INCONS);
        return read_and_remember(key, *place, *prefix);
    }

    bool exhausted() const { return exhausted_; }

private:
    // Where a directory starts in the file, and its size.
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    base::Result<CentralDirectory> read_and_remember(const Key& key, const DirectoryPlace& place,
                                                     std::uint64_t prefix) {
        base::Result<CentralDirectory> directory = read_records(bytes_, place, prefix);
        if (!directory) {
            outcomes_.insert_or_assign(key, directory.error());
            return directory;
        }
        outcomes_.insert_or_assign(key, directory->records.size());
        if (!count_matches(place, directory->records.size()))
            return bytes_.failure(ZIP_ER_INCONS);
        return directory;
    }

    // False once a directory would take more than is left of the budget.
    [[nodiscard]] bool spend(std::uint64_t size) {
        exhausted_ = size > budget_;
        if (!exhausted_)
            budget_ -= size;
        return !exhausted_;
    }

    const ArchiveBytes& bytes_;
    std::uint64_t budget_;
    bool exhausted_ = false;
    // The records each directory read holds, or why it did not read.
    std::map<Key, base::Result<std::size_t>> outcomes_;
};

} // namespace

// The end record is searched from the end of the file back through the
// longest comment it may have; the last one that leads to a whole directory
// with entries is the archive's, so that an empty end record added after an
// archive does not hide it. Bytes after it are let through, as most readers
// do.
base::Result<CentralDirectory> read_central_directory(const ByteSource& source,
                                                      const QString& archive_path) {
    const ArchiveBytes bytes(source, archive_path);
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(source.size, end_size + largest_comment + zip64_locator_size);
    const base::Result<std::string> tail = bytes.block(source.size - tail_size, tail_size);
    if (!tail)
        return tail.error();
    DirectorySearch search(bytes);
    std::optional<CentralDirectory> empty;
    std::optional<base::Failure> last_failure;
    for (std::size_t end_at = tail->size() >= end_size ? tail->size() - end_size + 1 : 0;
         end_at-- > 0 && !search.exhausted();) {
        if (signature_at(*tail, end_at) != end_signature)
            continue;
        base::Result<CentralDirectory> directory =
            search.try_end_record(*tail, source.size - tail_size, end_at);
        if (!directory)
            last_failure = std::move(directory).error();
        else if (!directory->records.empty())
            return directory;
        else if (!empty)
            empty = std::move(*directory);
    }
    if (empty)
        return std::move(*empty);
    if (last_failure)
        return std::move(*last_failure);
    return bytes.failure(ZIP_ER_NOZIP);
}

} // namespace platform::zip
