#include "platform/zip/detail/central_directory.h"

#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/name_encoding.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>

namespace platform::zip {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t central_size = 46;
constexpr std::size_t largest_comment = 0xFFFF;
constexpr std::uint16_t zip64_extra = 0x0001;
constexpr std::uint16_t unicode_path_extra = 0x7075;
constexpr std::uint16_t utf8_flag = 1 << 11;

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
        DirectoryPlace place{.entry_count = end.u64(), .size = end.u64(),
                             .recorded_offset = end.u64(), .end = at, .zip64 = true};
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
    DirectoryPlace place{.entry_count = end.u16(), .size = end.u32(),
                         .recorded_offset = end.u32(), .end = tail_at + end_at};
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
    const uLong stored_crc =
        crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()),
              static_cast<uInt>(stored_name.size()));
    const std::string_view name = fields.take(fields.left());
    if (stored_crc != recorded_crc || !has_utf8_shape(name))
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
        if (!extra || (flagged && (!has_utf8_shape(stored_name) || !has_utf8_shape(comment))) ||
            !apply_zip64(record, offset, disk, *extra)) {
            problem = {ZIP_ER_INCONS};
            return std::nullopt;
        }
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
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

Read<CentralDirectory> read_records(const ByteSource& source, const DirectoryPlace& place,
                                    std::uint64_t prefix) {
    Problem problem{ZIP_ER_OK};
    const std::optional<std::string> block =
        read_block(source, place.recorded_offset + prefix, place.size, problem);
    if (!block)
        return problem;
    CentralDirectory directory;
    directory.prefix = prefix;
    directory.records.reserve(std::min<std::uint64_t>(place.entry_count, place.size / central_size));
    RecordReader reader(directory);
    std::string_view left = *block;
    while (!left.empty()) {
        const std::optional<std::size_t> length = reader.read(left, problem);
        if (!length)
            return problem;
        left.remove_prefix(*length);
    }
    if (!count_matches(place, directory.records.size()))
        return Problem{ZIP_ER_INCONS};
    for (DirectoryRecord& record : directory.records)
        record.local_header_offset += prefix;
    directory.records.shrink_to_fit();
    directory.names.shrink_to_fit();
    return directory;
}

Read<CentralDirectory> read_at_end_record(const ByteSource& source, std::string_view tail,
                                          std::uint64_t tail_at, std::size_t end_at) {
    Problem problem{ZIP_ER_OK};
    const std::optional<DirectoryPlace> place = read_end(source, tail, tail_at, end_at, problem);
    if (!place)
        return problem;
    const std::optional<std::uint64_t> prefix = find_prefix(source, *place, problem);
    if (!prefix)
        return problem;
    return read_records(source, *place, *prefix);
}

} // namespace

// The end record is searched from the end of the file back through the
// longest comment it may have; the last one that leads to a whole directory
// is the archive's. Bytes after it are let through, as most readers do.
base::Result<CentralDirectory> read_central_directory(const ByteSource& source,
                                                      const QString& archive_path) {
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(source.size, end_size + largest_comment + zip64_locator_size);
    Problem problem{ZIP_ER_NOZIP};
    const std::optional<std::string> tail =
        read_block(source, source.size - tail_size, tail_size, problem);
    if (!tail)
        return archive_failure(archive_path, problem.zip_error, problem.system_error);
    for (std::size_t end_at = tail->size() >= end_size ? tail->size() - end_size + 1 : 0;
         end_at-- > 0;) {
        if (signature_at(*tail, end_at) != end_signature)
            continue;
        Read<CentralDirectory> directory =
            read_at_end_record(source, *tail, source.size - tail_size, end_at);
        if (auto* found = std::get_if<CentralDirectory>(&directory))
            return std::move(*found);
        problem = std::get<Problem>(directory);
    }
    return archive_failure(archive_path, problem.zip_error, problem.system_error);
}

} // namespace platform::zip
