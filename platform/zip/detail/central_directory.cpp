#include "platform/zip/detail/central_directory.h"

#include "platform/zip/detail/archive_failures.h"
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
#include <variant>

namespace platform::zip {

namespace {

using namespace format;

constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t central_size = 46;
constexpr std::size_t largest_comment = 0xFFFF;
constexpr std::uint16_t unicode_path_extra = 0x7075;
constexpr std::uint16_t encrypted_flag = 1;
// Deflate codes 258 bytes in two bits at best, so its data never expands
// beyond this many times its size.
constexpr std::uint64_t deflate_expansion = 1032;
constexpr std::uint64_t largest_signed = std::numeric_limits<std::int64_t>::max();
// The search reads candidate directories of this many times the file's size
// at most, so that a tail full of end records cannot make it quadratic.
constexpr std::uint64_t search_budget_per_byte = 2;

// A libzip error code, and the system's where there is one.
struct Problem {
    int zip_error;
    int system_error = 0;
};

template <typename T> using Read = std::variant<T, Problem>;

// Little-endian fields read forward from a block of bytes; reading past its
// end gives zeros and marks the reader short.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t number(int width) {
        std::uint64_t value = 0;
        if (at_ + width > bytes_.size()) {
            short_ = true;
            at_ = bytes_.size();
            return 0;
        }
        for (int byte = width - 1; byte >= 0; --byte)
            value = value << 8 | static_cast<unsigned char>(bytes_[at_ + byte]);
        at_ += width;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

    std::string_view take(std::size_t count) {
        if (at_ + count > bytes_.size()) {
            short_ = true;
            at_ = bytes_.size();
            return {};
        }
        const std::string_view taken = bytes_.substr(at_, count);
        at_ += count;
        return taken;
    }

    std::size_t left() const { return bytes_.size() - at_; }
    bool is_short() const { return short_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

std::uint32_t signature_at(std::string_view bytes, std::size_t at) {
    return Fields(bytes.substr(at, 4)).u32();
}

std::optional<std::string> read_block(const ByteSource& source, std::uint64_t offset,
                                      std::uint64_t size, Problem& problem) {
    if (offset > source.size || size > source.size - offset) {
        problem = {ZIP_ER_INCONS};
        return std::nullopt;
    }
    std::string block(size, '\0');
    const std::int64_t count = source.read(offset, block.data(), block.size());
    if (count < 0) {
        problem = {ZIP_ER_READ, errno};
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(count) != size) {
        problem = {ZIP_ER_EOF};
        return std::nullopt;
    }
    return block;
}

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
std::optional<DirectoryPlace> read_zip64_end(const ByteSource& source, std::uint64_t locator_at,
                                             std::string_view locator, Problem& problem) {
    Fields fields(locator);
    fields.u32();
    fields.u32();
    const std::uint64_t recorded = fields.u64();
    const std::uint64_t physical = locator_at >= zip64_end_size ? locator_at - zip64_end_size : 0;
    for (const std::uint64_t at : {recorded, physical}) {
        const std::optional<std::string> record = read_block(source, at, zip64_end_size, problem);
        if (!record || signature_at(*record, 0) != zip64_end_signature)
            continue;
        Fields end(*record);
        end.take(16);
        const std::uint32_t disk = end.u32();
        const std::uint32_t directory_disk = end.u32();
        const std::uint64_t on_this_disk = end.u64();
        DirectoryPlace place{.entry_count = end.u64(),
                             .size = end.u64(),
                             .recorded_offset = end.u64(),
                             .end = at,
                             .zip64 = true};
        if (disk != 0 || directory_disk != 0 || on_this_disk != place.entry_count) {
            problem = {ZIP_ER_MULTIDISK};
            return std::nullopt;
        }
        return place;
    }
    problem = {ZIP_ER_INCONS};
    return std::nullopt;
}

std::optional<DirectoryPlace> read_end(const ByteSource& source, std::string_view tail,
                                       std::uint64_t tail_at, std::size_t end_at,
                                       Problem& problem) {
    Fields end(tail.substr(end_at, end_size));
    end.u32();
    const std::uint16_t disk = end.u16();
    const std::uint16_t directory_disk = end.u16();
    const std::uint16_t on_this_disk = end.u16();
    DirectoryPlace place{.entry_count = end.u16(),
                         .size = end.u32(),
                         .recorded_offset = end.u32(),
                         .end = tail_at + end_at};
    const std::uint16_t comment_length = end.u16();
    if (tail.size() - end_at - end_size < comment_length) {
        problem = {ZIP_ER_INCONS};
        return std::nullopt;
    }
    if (end_at >= zip64_locator_size &&
        signature_at(tail, end_at - zip64_locator_size) == zip64_locator_signature)
        return read_zip64_end(source, place.end - zip64_locator_size,
                              tail.substr(end_at - zip64_locator_size, zip64_locator_size),
                              problem);
    if (disk != 0 || directory_disk != 0 || on_this_disk != place.entry_count) {
        problem = {ZIP_ER_MULTIDISK};
        return std::nullopt;
    }
    return place;
}

// Offsets count from the start of the archive, which is not the start of the
// file when other data comes first: the directory then ends right where the
// end records begin, and the difference is the size of that data.
std::optional<std::uint64_t> find_prefix(const ByteSource& source, const DirectoryPlace& place,
                                         Problem& problem) {
    if (place.recorded_offset > place.end || place.size > place.end - place.recorded_offset) {
        problem = {ZIP_ER_INCONS};
        return std::nullopt;
    }
    if (place.size == 0)
        return 0;
    const std::uint64_t prefix = place.end - place.size - place.recorded_offset;
    for (const std::uint64_t candidate : {std::uint64_t{0}, prefix}) {
        const std::optional<std::string> start =
            read_block(source, place.recorded_offset + candidate, 4, problem);
        if (start && signature_at(*start, 0) == central_signature)
            return candidate;
    }
    problem = {ZIP_ER_NOZIP};
    return std::nullopt;
}

struct ExtraFields {
    std::optional<std::string_view> zip64;
    std::optional<std::string_view> unicode_path;
};

// Bytes left after the last whole field are allowed only as the zero padding
// that aligning tools add.
std::optional<ExtraFields> parse_extra(std::string_view extra) {
    ExtraFields found;
    Fields fields(extra);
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

// The 64-bit values stand in the extra field, in this order, for each field
// of the record that holds its largest value.
bool apply_zip64(DirectoryRecord& record, std::uint64_t& offset, std::uint16_t disk,
                 const ExtraFields& extra) {
    constexpr std::uint32_t marker = std::numeric_limits<std::uint32_t>::max();
    const bool needs_size = record.size == marker;
    const bool needs_compressed = record.compressed_size == marker;
    const bool needs_offset = offset == marker;
    if (!needs_size && !needs_compressed && !needs_offset)
        return true;
    if (!extra.zip64)
        return false;
    Fields fields(*extra.zip64);
    if (needs_size)
        record.size = fields.u64();
    if (needs_compressed)
        record.compressed_size = fields.u64();
    if (needs_offset)
        offset = fields.u64();
    if (disk == 0xFFFF)
        fields.u32();
    return !fields.is_short();
}

// The Info-ZIP field holds the name in UTF-8, for the name stored beside it
// whose CRC it records.
std::optional<std::string_view> unicode_path(std::string_view stored_name,
                                             const ExtraFields& extra) {
    if (!extra.unicode_path || extra.unicode_path->size() < 5)
        return std::nullopt;
    Fields fields(*extra.unicode_path);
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
    explicit RecordReader(CentralDirectory& directory) : directory_(directory) {}

    // Reads the record at the start of `bytes` and gives its length.
    std::optional<std::size_t> read(std::string_view bytes, Problem& problem) {
        if (bytes.size() < central_size || signature_at(bytes, 0) != central_signature) {
            problem = {ZIP_ER_NOZIP};
            return std::nullopt;
        }
        Fields fields(bytes);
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
        if (fields.is_short()) {
            problem = {ZIP_ER_INCONS};
            return std::nullopt;
        }
        // A NUL would cut the name short where C strings carry it.
        std::replace(stored_name.begin(), stored_name.end(), '\0', ' ');
        const bool flagged = (record.flags & utf8_flag) != 0;
        const std::optional<ExtraFields> extra = parse_extra(extra_bytes);
        if (!extra ||
            (flagged && (!is_well_formed_utf8(stored_name) || !is_well_formed_utf8(comment))) ||
            !apply_zip64(record, offset, disk, *extra)) {
            problem = {ZIP_ER_INCONS};
            return std::nullopt;
        }
        if (offset > largest_signed) {
            problem = {ZIP_ER_SEEK, EFBIG};
            return std::nullopt;
        }
        record.local_header_offset = offset;
        record.stored_name_length = name_length;
        keep_name(record, stored_name, unicode_path(stored_name, *extra), flagged);
        directory_.records.push_back(record);
        return central_size + name_length + extra_length + comment_length;
    }

private:
    void keep_name(DirectoryRecord& record, std::string_view stored_name,
                   std::optional<std::string_view> utf8_name, bool flagged) {
        const std::string_view name = utf8_name.value_or(stored_name);
        record.utf8_name = flagged || utf8_name.has_value();
        record.name_at = static_cast<std::uint32_t>(directory_.names.size());
        record.name_length = static_cast<std::uint16_t>(name.size());
        directory_.names.append(name);
    }

    CentralDirectory& directory_;
};

// The classic end record counts entries modulo 65,536 when a writer avoids
// ZIP64, so the directory's size decides where it ends.
bool count_matches(const DirectoryPlace& place, std::size_t count) {
    return place.zip64 ? count == place.entry_count : count % 0x10000 == place.entry_count;
}

// Every record takes its fixed part at least, and a classic count of 0 for a
// directory that holds something stands for 65,536 entries or more: an end
// record that fails this is refused before its directory is read.
bool could_hold_its_entries(const DirectoryPlace& place) {
    const std::uint64_t fewest =
        !place.zip64 && place.entry_count == 0 && place.size > 0 ? 0x10000 : place.entry_count;
    return place.size / central_size >= fewest;
}

// A size the record cannot mean for this file: beyond what a signed 64-bit
// count holds, data reaching past the end of the file, or more bytes than
// the method can expand the compressed ones to.
bool sizes_can_be_true(const DirectoryRecord& record, std::uint64_t file_size) {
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
Read<CentralDirectory> read_records(const ByteSource& source, const DirectoryPlace& place,
                                    std::uint64_t prefix) {
    Problem problem{ZIP_ER_OK};
    const std::optional<std::string> block =
        read_block(source, place.recorded_offset + prefix, place.size, problem);
    if (!block)
        return problem;
    CentralDirectory directory;
    directory.records.reserve(
        std::min<std::uint64_t>(place.entry_count, place.size / central_size));
    RecordReader reader(directory);
    std::string_view left = *block;
    while (!left.empty()) {
        const std::optional<std::size_t> length = reader.read(left, problem);
        if (!length)
            return problem;
        left.remove_prefix(*length);
    }
    for (DirectoryRecord& record : directory.records) {
        record.local_header_offset += prefix;
        if (!sizes_can_be_true(record, source.size))
            return Problem{ZIP_ER_INCONS};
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
    explicit DirectorySearch(const ByteSource& source)
        : source_(source), budget_(search_budget_per_byte * source.size) {}

    Read<CentralDirectory> try_end_record(std::string_view tail, std::uint64_t tail_at,
                                          std::size_t end_at) {
        Problem problem{ZIP_ER_OK};
        const std::optional<DirectoryPlace> place =
            read_end(source_, tail, tail_at, end_at, problem);
        if (!place)
            return problem;
        if (!could_hold_its_entries(*place))
            return Problem{ZIP_ER_INCONS};
        const std::optional<std::uint64_t> prefix = find_prefix(source_, *place, problem);
        if (!prefix)
            return problem;
        // A directory met before is read again only for an end record whose
        // count it holds.
        const Key key{place->recorded_offset + *prefix, place->size};
        if (const auto known = outcomes_.find(key); known != outcomes_.end()) {
            if (const auto* count = std::get_if<std::size_t>(&known->second))
                return count_matches(*place, *count) ? read_and_remember(key, *place, *prefix)
                                                     : Problem{ZIP_ER_INCONS};
            return std::get<Problem>(known->second);
        }
        if (!spend(place->size))
            return Problem{ZIP_ER_INCONS};
        return read_and_remember(key, *place, *prefix);
    }

    bool exhausted() const { return exhausted_; }

private:
    // Where a directory starts in the file, and its size.
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    Read<CentralDirectory> read_and_remember(const Key& key, const DirectoryPlace& place,
                                             std::uint64_t prefix) {
        Read<CentralDirectory> directory = read_records(source_, place, prefix);
        const auto* found = std::get_if<CentralDirectory>(&directory);
        if (found == nullptr) {
            outcomes_.insert_or_assign(key, std::get<Problem>(directory));
            return directory;
        }
        outcomes_.insert_or_assign(key, found->records.size());
        if (!count_matches(place, found->records.size()))
            return Problem{ZIP_ER_INCONS};
        return directory;
    }

    bool spend(std::uint64_t size) {
        exhausted_ = size > budget_;
        if (!exhausted_)
            budget_ -= size;
        return !exhausted_;
    }

    const ByteSource& source_;
    std::uint64_t budget_;
    bool exhausted_ = false;
    // The records each directory read holds, or why it did not read.
    std::map<Key, Read<std::size_t>> outcomes_;
};

} // namespace

// The end record is searched from the end of the file back through the
// longest comment it may have; the last one that leads to a whole directory
// with entries is the archive's, so that an empty end record added after an
// archive does not hide it. Bytes after it are let through, as most readers
// do.
base::Result<CentralDirectory> read_central_directory(const ByteSource& source,
                                                      const QString& archive_path) {
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(source.size, end_size + largest_comment + zip64_locator_size);
    Problem problem{ZIP_ER_NOZIP};
    const std::optional<std::string> tail =
        read_block(source, source.size - tail_size, tail_size, problem);
    if (!tail)
        return archive_failure(archive_path, problem.zip_error, problem.system_error);
    DirectorySearch search(source);
    std::optional<CentralDirectory> empty;
    for (std::size_t end_at = tail->size() >= end_size ? tail->size() - end_size + 1 : 0;
         end_at-- > 0 && !search.exhausted();) {
        if (signature_at(*tail, end_at) != end_signature)
            continue;
        Read<CentralDirectory> directory =
            search.try_end_record(*tail, source.size - tail_size, end_at);
        if (auto* found = std::get_if<CentralDirectory>(&directory)) {
            if (!found->records.empty())
                return std::move(*found);
            if (!empty)
                empty = std::move(*found);
        } else {
            problem = std::get<Problem>(directory);
        }
    }
    if (empty)
        return std::move(*empty);
    return archive_failure(archive_path, problem.zip_error, problem.system_error);
}

} // namespace platform::zip
