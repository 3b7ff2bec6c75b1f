/*
 * Builds a small archive in memory around one entry's compressed bytes and serves it to libzip
 * through a source callback. The constructor prepares the header and directory strings, so every
 * size is settled before open_entry gives libzip the source. From then on libzip drives: its
 * commands reach serve, which keeps the read position, and read joins the three parts into one run
 * of bytes. A command that fails leaves its reason in error_, which libzip fetches with a command
 * of its own.
 */
#include "platform/zip/detail/one_entry_archive.h"

#include "platform/zip/detail/end_records.h"
#include "platform/zip/detail/little_endian.h"
#include "platform/zip/detail/zip_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform::zip {

namespace {

using namespace format;

// Bits 1 and 2 carry options of the method (LZMA's end marker, for one);
// the others concern the container, which is ours here.
constexpr std::uint16_t method_option_flags = 0x0006;
// Day in the low five bits, month in the next four, years since 1980 above: 1 January 1980. A
// plain zero would give month 0 and day 0, which is no date.
constexpr std::uint16_t dos_date_1980 = (1 << 5) | 1;

// The entry is opened by index, so the name only has to be the same in both records.
constexpr std::string_view name = "e";

// What the local header and the central record both hold after their
// versions: flags, method, time, CRC, sizes and the name's and extra
// field's lengths. The sizes stand in a ZIP64 extra field whatever they are,
// so that one layout serves every entry.
void append_entry_fields(RecordBuilder& bytes, const DirectoryRecord& record) {
    // The closing 20 is the length of the extra field that append_name_and_sizes writes: 2 bytes
    // of id, 2 of length and 16 for the two sizes.
    bytes.u16(record.flags & method_option_flags)
        .u16(record.method)
        .u16(0)
        .u16(dos_date_1980)
        .u32(record.crc)
        .u32(in_zip64_field)
        .u32(in_zip64_field)
        .u16(name.size())
        .u16(20);
}

// ZIP64 fixes the order of the sizes: uncompressed first, then compressed.
void append_name_and_sizes(RecordBuilder& bytes, const DirectoryRecord& record) {
    bytes.bytes(name).u16(zip64_extra).u16(16).u64(record.size).u64(record.compressed_size);
}

std::string local_header(const DirectoryRecord& record) {
    RecordBuilder bytes;
    bytes.u32(local_signature).u16(version_zip64);
    append_entry_fields(bytes, record);
    append_name_and_sizes(bytes, record);
    return std::move(bytes).data();
}

// The central record, then the end records, for a directory that starts at
// directory_at.
std::string directory(const DirectoryRecord& record, std::uint64_t directory_at) {
    RecordBuilder bytes;
    bytes.u32(central_signature).u16(version_zip64).u16(version_zip64);
    append_entry_fields(bytes, record);
    bytes
        .u16(0)  // comment length
        .u16(0)  // disk
        .u16(0)  // internal attributes
        .u32(0)  // external attributes
        .u32(0); // local header offset
    append_name_and_sizes(bytes, record);
    // Taken before the bytes are moved out below, and without the end records, which are not part
    // of the directory's size.
    const std::uint64_t directory_size = bytes.size();
    return std::move(bytes).data() + end_records(1, directory_size, directory_at, true);
}

} // namespace

// The directory's offset needs data_size_ and header_, so both must stay declared before
// directory_. The header takes 30 fixed bytes, 1 of name and 20 of extra field: with 1000
// compressed bytes the directory starts at 1051.
OneEntryArchive::OneEntryArchive(const ArchiveFile& file, const DirectoryRecord& record,
                                 std::uint64_t data_at)
    : file_(file), data_at_(data_at), data_size_(record.compressed_size),
      header_(local_header(record)), directory_(directory(record, header_.size() + data_size_)),
      error_contents_(&error_) {
    zip_error_init(&error_);
}

EntryFile OneEntryArchive::open_entry(zip_error_t& error) {
    base::CHandle<zip_source_t, zip_source_free> source(
        zip_source_function_create(&OneEntryArchive::serve_command, this, &error));
    if (source == nullptr)
        return nullptr;
    archive_.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (archive_ == nullptr)
        return nullptr;
    // Once opened, the archive owns the source and frees it; keeping it in the handle too would
    // free it twice. When opening fails, ownership stays here and the handle frees it.
    static_cast<void>(source.release());
    EntryFile entry(zip_fopen_index(archive_.get(), 0, 0));
    // This failure is recorded in the archive, not in the caller's error, so its codes are copied
    // over.
    if (entry == nullptr)
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive_.get())),
                      zip_error_code_system(zip_get_error(archive_.get())));
    return entry;
}

zip_int64_t OneEntryArchive::serve_command(void* self, void* data, zip_uint64_t length,
                                           zip_source_cmd_t command) {
    return static_cast<OneEntryArchive*>(self)->serve(data, length, command);
}

zip_int64_t OneEntryArchive::serve(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
    case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
    // Nothing to release: the source only borrows this object.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = size();
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof *stat;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_SEEK: {
        // Refuses a position outside the served bytes, leaving position_ as it was.
        const zip_int64_t position =
            zip_source_seek_compute_offset(position_, size(), data, length, &error_);
        if (position < 0)
            return -1;
        position_ = static_cast<std::uint64_t>(position);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
    case ZIP_SOURCE_SUPPORTS:
        // Seek and tell must be announced, as libzip looks for the directory from the end. The -1
        // ends the list.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The header, then the entry's bytes from the archive's file, then the
// directory; a read may span them.
zip_int64_t OneEntryArchive::read(char* data, std::uint64_t length) {
    const std::uint64_t data_end = header_.size() + data_size_;
    std::uint64_t done = 0;
    // Each turn copies from one part only. With a 51-byte header, reading 100 bytes at position 40
    // takes 11 from the header, then 89 from the start of the entry's data.
    while (done < length && position_ < size()) {
        const std::uint64_t wanted = length - done;
        std::uint64_t count = 0;
        if (position_ < header_.size()) {
            count = std::min<std::uint64_t>(wanted, header_.size() - position_);
            std::memcpy(data + done, header_.data() + position_, count);
        } else if (position_ < data_end) {
            count = std::min(wanted, data_end - position_);
            const std::int64_t read =
                file_.read_at(data_at_ + position_ - header_.size(), data + done, count);
            // Fewer bytes than asked means the file ends inside the entry's data, reported as an
            // early end; only a negative result carries a system error.
            if (read != static_cast<std::int64_t>(count)) {
                zip_error_set(&error_, read < 0 ? ZIP_ER_READ : ZIP_ER_EOF, read < 0 ? errno : 0);
                return -1;
            }
        } else {
            count = std::min<std::uint64_t>(wanted, size() - position_);
            std::memcpy(data + done, directory_.data() + (position_ - data_end), count);
        }
        position_ += count;
        done += count;
    }
    return static_cast<zip_int64_t>(done);
}

} // namespace platform::zip
