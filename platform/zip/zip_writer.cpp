/*
 * Writes a ZIP archive from front to back. Each entry's local header and data go out through
 * Output, a CentralRecord of it is kept in records_, and finish() writes the directory from those
 * records and then moves the file into place. Bytes, files and items in other compression methods
 * are streamed through EntryData, with the header patched once CRC and sizes are known; stored and
 * deflated items of another archive are copied as they are, behind a header that is final at once.
 * create() must come before the entries, and finish() after the last of them.
 */
#include "platform/zip/zip_writer.h"

#include "platform/base/operation_error.h"
#include "platform/base/replacing_file.h"
#include "platform/base/stop_signal.h"
#include "platform/base/win_path.h"
#include "platform/zip/archive_contents.h"
#include "platform/zip/detail/archive.h"
#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/detail/end_records.h"
#include "platform/zip/detail/entry_reader.h"
#include "platform/zip/detail/little_endian.h"
#include "platform/zip/detail/zip_format.h"

#include <QDateTime>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace platform::zip {

namespace {

using namespace format;

// The extra field Android's zipalign pads with; readers skip fields they do
// not know.
constexpr std::uint16_t alignment_extra = 0xD935;
// The system's page cache holds a file in blocks of up to 64 KiB, and copies
// between files fastest where the blocks line up (lining up pages alone gains
// nothing). That costs up to 64 KiB of padding: only for large data.
constexpr std::uint64_t block_size = 64 << 10;
// From this size on, a padding of up to 64 KiB adds at most about 6 % to the entry.
constexpr std::uint64_t block_aligned_size = 1 << 20;
constexpr std::uint16_t version_plain = 20;

// A file this large may deflate to more than 4 GiB: its local header makes
// room for ZIP64 sizes before they are known.
constexpr std::uint64_t zip64_reserve_threshold = 0xF0000000;

// The most that is read or copied in one step when a file or compressed data is taken over, and so
// the step in which their progress moves.
constexpr std::size_t piece_size = 4 << 20;
// Smaller data goes through the output's buffer with the headers around it.
constexpr std::uint64_t copy_within_system_threshold = 64 << 10;
// Smaller than a full piece, so that full pieces bypass the buffer in Output::write.
constexpr qsizetype output_buffer_size = 1 << 20;

// Packs the local time into the two DOS fields, date in the high half and time in the low one.
// 2024-03-05 14:30:10 gives 44, 3, 5 and 14, 30, 5, together 0x586573C5. Seconds are halved to fit
// 5 bits, so an odd second is rounded down.
std::uint32_t dos_time_of(const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    // The year has 7 bits counted from 1980, hence 1980 + 127 as the last one.
    const int year = std::clamp(date.year(), 1980, 2107);
    return static_cast<std::uint32_t>((year - 1980) << 25 | date.month() << 21 | date.day() << 16 |
                                      clock.hour() << 11 | clock.minute() << 5 |
                                      clock.second() / 2);
}

// The comparison includes the marker itself: written in a 32-bit field, that value tells readers
// to look in the ZIP64 field, so it cannot stand for a real size or offset.
bool beyond_32_bits(std::uint64_t value) {
    return value >= in_zip64_field;
}

using Deflater = std::unique_ptr<z_stream, void (*)(z_stream*)>;

// Seen at each piece of every entry and before the directory: an archive
// stopped part-way is never moved into place.
base::Result<void> unless_stopped(const QString& target_path) {
    if (!base::run_stop_signal().requested())
        return {};
    return base::cancelled_failure(QStringLiteral("the writing of ") + target_path);
}

} // namespace

// What the directory will say of an entry, kept in memory from the time its data is written until
// write_central_directory.
struct ZipWriter::CentralRecord {
    std::string name;
    std::uint16_t method = stored;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    // Where the entry's local header begins, not its data. Patches of the header are counted from
    // here too.
    std::uint64_t offset = 0;
    // Whether the local header carries 64-bit sizes. The directory may need ZIP64 for an entry
    // without this, when only its offset is large.
    bool zip64 = false;
};

// The archive's file, written through a buffer so that the many small
// headers and files cost few system calls; a header already written may be
// patched once its entry's sizes are known.
class ZipWriter::Output {
public:
    // Only prepares the buffer; the file comes with create().
    explicit Output(const QString& target_path) : file_(base::to_native(target_path)) {
        buffer_.reserve(output_buffer_size);
    }

    base::Result<void, base::SystemProblem> create() { return file_.create(); }
    // Where the next byte written will end up in the archive, whether or not the bytes before it
    // have left the buffer. With 1000 bytes flushed and 200 buffered it is 1200.
    std::uint64_t position() const { return flushed_ + static_cast<std::uint64_t>(buffer_.size()); }

    // Data that fits is only buffered. Otherwise the buffer is flushed first, which keeps the
    // bytes in order, and the data is then buffered if small or written directly if it would fill
    // the buffer alone. With 900 KiB buffered, 200 KiB more cause a flush and are buffered; a
    // piece of 4 MiB goes straight to the file.
    base::Result<void, base::SystemProblem> write(const char* data, qsizetype size) {
        if (buffer_.size() + size <= output_buffer_size) {
            buffer_.append(data, size);
            return {};
        }
        if (auto flushed = flush(); !flushed)
            return flushed;
        if (size < output_buffer_size) {
            buffer_.append(data, size);
            return {};
        }
        flushed_ += static_cast<std::uint64_t>(size);
        return file_.write(data, size);
    }
    base::Result<void, base::SystemProblem> write(std::string_view data) {
        return write(data.data(), static_cast<qsizetype>(data.size()));
    }

    // Overwrites bytes already written with as many new ones. Nothing moves, so position() and
    // flushed_ need no change for the patch itself.
    base::Result<void, base::SystemProblem> patch(std::uint64_t offset, std::string_view data) {
        const auto size = static_cast<qsizetype>(data.size());
        // The range is still in the buffer, as it is for most small entries, and no system call is
        // needed.
        if (offset >= flushed_) {
            buffer_.replace(static_cast<qsizetype>(offset - flushed_), size, data.data(), size);
            return {};
        }
        // After the flush the whole range is in the file, wherever it ended before.
        if (auto flushed = flush(); !flushed)
            return flushed;
        QFile& file = file_.file();
        if (!file.seek(static_cast<qint64>(offset)))
            return base::last_system_problem(file.errorString());
        if (auto written = file_.write(data.data(), size); !written)
            return written;
        // Later writes continue from the file's position. Without the way back to the end they
        // would overwrite what follows the patched bytes.
        if (!file.seek(static_cast<qint64>(flushed_)))
            return base::last_system_problem(file.errorString());
        return {};
    }

    // Copies what it can of a range of source's file to the end of the
    // archive within the system, and tells how much.
    base::Result<std::uint64_t, base::SystemProblem>
    copy_within_system(const ArchiveFile& source, std::uint64_t offset, std::uint64_t size) {
        // The headers still in the buffer belong before the copied data, and flushed_ must be the
        // file's real end, since it is the target offset of the copy.
        if (auto flushed = flush(); !flushed)
            return flushed.error();
        QFile& file = file_.file();
        const std::uint64_t copied =
            source.copy_within_system(offset, size, file.handle(), flushed_);
        flushed_ += copied;
        // The copy works on the raw handle, outside QFile, so QFile is told where the next write
        // belongs. If nothing was copied, the position is still right.
        if (copied > 0 && !file.seek(static_cast<qint64>(flushed_)))
            return base::last_system_problem(file.errorString());
        return copied;
    }

    // Writes out what is left in the buffer. Moving the file into place is a separate step, so
    // that its failure can be reported as a different one.
    base::Result<void, base::SystemProblem> finish_writing() {
        if (auto flushed = flush(); !flushed)
            return flushed;
        return file_.finish_writing();
    }
    base::Result<void, base::SystemProblem> replace_target() { return file_.replace_target(); }

private:
    // The buffer is counted and cleared even if the write fails, so a failed flush cannot be
    // repeated.
    base::Result<void, base::SystemProblem> flush() {
        auto written = file_.write(buffer_.constData(), buffer_.size());
        flushed_ += static_cast<std::uint64_t>(buffer_.size());
        buffer_.clear();
        return written;
    }

    base::ReplacingFile file_;
    QByteArray buffer_;
    // Bytes handed to the file so far, which is also the archive offset of the buffer's first
    // byte.
    std::uint64_t flushed_ = 0;
};

namespace {

// An entry's local header. With zip64, its sizes are in the extra field,
// whose values sit right after the name and the field's own 4 bytes; then
// `padding` bytes of an alignment field, none or at least 4.
std::string local_header(const std::string& name, std::uint16_t method, std::uint32_t dos_time,
                         std::uint32_t crc, std::uint64_t compressed_size, std::uint64_t size,
                         bool zip64, std::uint64_t padding = 0) {
    // The extra length is the sum of both fields: 20 for ZIP64 (4 bytes of head and two 64-bit
    // sizes) plus the padding. With ZIP64 both 32-bit sizes hold the marker, even if only one of
    // them is large.
    RecordBuilder header;
    header.u32(local_signature)
        .u16(zip64 ? version_zip64 : version_plain)
        .u16(utf8_flag)
        .u16(method)
        .u32(dos_time)
        .u32(crc)
        .u32(zip64 ? in_zip64_field : compressed_size)
        .u32(zip64 ? in_zip64_field : size)
        .u16(name.size())
        .u16((zip64 ? 20 : 0) + padding)
        .bytes(name);
    // The full size comes before the compressed one here, the reverse of the order in the fixed
    // part. complete_local_header patches the values in this same order.
    if (zip64)
        header.u16(zip64_extra).u16(16).u64(size).u64(compressed_size);
    // The padding includes the field's own head: 100 bytes are 4 of head and 96 zeros.
    if (padding > 0)
        header.u16(alignment_extra).u16(padding - 4).bytes(std::string(padding - 4, '\0'));
    return std::move(header).data();
}

// The padding that puts `size` bytes of data written at `data_at` at the
// same place within a block as they are in their source, at `source_at`; none
// for small data, or where the extra field cannot hold it beside `extra_used`.
std::uint64_t padding_to_align(std::uint64_t data_at, std::uint64_t source_at, std::uint64_t size,
                               std::uint64_t extra_used) {
    // The unsigned difference may wrap, which does no harm because block_size is a power of two.
    // For data at 1000 and a source at 300 the result is 64836: 1000 + 64836 = 65836, which is 300
    // bytes into the next block.
    std::uint64_t padding = (source_at - data_at) % block_size;
    // A field cannot be shorter than its 4-byte head, so a gap of 1 to 3 is moved on by a block. A
    // gap of 2 becomes 65538, which the next test finds too long for the 16-bit extra length, and
    // the entry goes without padding.
    if (padding > 0 && padding < 4)
        padding += block_size;
    return size >= block_aligned_size && padding <= 0xFFFF - extra_used ? padding : 0;
}

} // namespace

// Touches no file yet. The time is taken once here, so all entries of the archive carry the same
// one. total_bytes is what the progress is measured against: see bytes_read_for for an item's
// share.
ZipWriter::ZipWriter(const QString& target_path, const base::ByteProgress& progress,
                     qint64 total_bytes)
    : target_path_(target_path), output_(std::make_unique<Output>(target_path)),
      read_(progress, total_bytes), dos_time_(dos_time_of(QDateTime::currentDateTime())) {}

// Defined here because destroying the unique_ptr needs the complete Output.
ZipWriter::~ZipWriter() = default;

// Gives a problem of the output its kind, path and words as a failure of the archive, and lets
// success through, so that calls to Output can simply be wrapped in it.
base::Result<void>
ZipWriter::write_failure(const base::Result<void, base::SystemProblem>& written) const {
    if (written)
        return {};
    const base::SystemProblem& problem = written.error();
    return base::file_failure(
        base::FailureKind::file_not_written, target_path_, problem,
        QStringLiteral("Cannot write the archive %1: %2.").arg(shown(target_path_), problem.words));
}

// Splitting at '/' turns a leading, trailing or doubled slash into an empty component, so "/a",
// "a/", "a//b" and the empty name are all refused, and with them entries for bare folders.
// Refusing ':' and '\\' keeps out names such as "C:/a" and "a\\..\\b", which Windows would not
// read as plain relative paths.
base::Result<void> ZipWriter::require_usable_name(const QString& name) const {
    const QStringList components = name.split(u'/');
    const bool usable = std::ranges::none_of(components, [](const QString& component) {
        return component.isEmpty() || component == u"." || component == u".." ||
               component.contains(u'\\') || component.contains(u':');
    });
    if (usable)
        return {};
    return base::Failure{.kind = base::FailureKind::entry_without_usable_name,
                         .archive = target_path_,
                         .entry = name,
                         .path = target_path_,
                         .detail = QStringLiteral("Cannot write %1 into the archive %2: it is not "
                                                  "a plain relative path.")
                                       .arg(u'"' + name + u'"', shown(target_path_))};
}

base::Result<void> ZipWriter::create() {
    return write_failure(output_->create());
}

namespace {

// Bytes of one entry on their way into the archive, stored or deflated, with
// their CRC and sizes counted.
class EntryData {
public:
    // The deleter does not run while deflater_ is null, so deflateEnd is called only for a stream
    // that was started.
    EntryData(std::function<base::Result<void, base::SystemProblem>(const char*, qsizetype)> write,
              Compression compression)
        : write_(std::move(write)), compression_(compression),
          deflater_(nullptr, [](z_stream* ended) { deflateEnd(ended); }) {}
    // Not copyable: deflater_ points at stream_ within this same object.
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;

    base::Result<void, base::SystemProblem> add(std::string_view piece) {
        // Size and CRC are those of the data before compression, as ZIP records them for either
        // method.
        size_ += piece.size();
        crc_ = static_cast<std::uint32_t>(
            crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
        if (compression_ == Compression::store) {
            compressed_size_ += piece.size();
            return write_(piece.data(), static_cast<qsizetype>(piece.size()));
        }
        return deflate_piece(piece, Z_NO_FLUSH);
    }

    // To be called once after the last piece, also when there was none: deflate holds back data
    // until told to finish, and even an empty deflated entry needs its closing block. Stored data
    // has nothing pending.
    base::Result<void, base::SystemProblem> finish() {
        if (compression_ != Compression::deflate)
            return {};
        return deflate_piece({}, Z_FINISH);
    }

    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t compressed_size() const { return compressed_size_; }

private:
    static constexpr std::size_t deflate_output_size = 256 << 10;

    // zlib's state is made for the first piece, or for none at the end of an
    // empty entry: making it is what can fail.
    base::Result<void, base::SystemProblem> start_deflating() {
        // The negative window size asks for raw deflate data, without zlib's header and checksum,
        // which is what a ZIP entry holds.
        const int status = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                        Z_DEFAULT_STRATEGY);
        if (status != Z_OK)
            return base::SystemProblem{
                QStringLiteral("zlib cannot start deflating: %1").arg(zError(status)),
                base::Cause::other};
        // Set only after a successful start; from here on deflate_piece takes the stream as
        // running.
        deflater_.reset(&stream_);
        output_ = std::make_unique_for_overwrite<char[]>(deflate_output_size);
        return {};
    }

    base::Result<void, base::SystemProblem> deflate_piece(std::string_view piece, int flush) {
        if (!deflater_)
            if (auto started = start_deflating(); !started)
                return started;
        // zlib's field is not const, but deflate only reads its input.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream_.avail_in = static_cast<uInt>(piece.size());
        int status = Z_OK;
        // A full output buffer means that more may be waiting, and when finishing, only
        // Z_STREAM_END means that all is out. 600 KiB of output take three rounds: 256, 256 and 88
        // KiB. A round may also make nothing, when zlib has just taken in a small piece; that is
        // no error.
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(output_.get());
            stream_.avail_out = static_cast<uInt>(deflate_output_size);
            status = deflate(&stream_, flush);
            const std::size_t made = deflate_output_size - stream_.avail_out;
            compressed_size_ += made;
            if (auto written = write_(output_.get(), static_cast<qsizetype>(made)); !written)
                return written;
        } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return {};
    }

    std::function<base::Result<void, base::SystemProblem>(const char*, qsizetype)> write_;
    Compression compression_;
    // Zeroed, which makes zlib use its own allocation functions.
    z_stream stream_{};
    // Declared after stream_ so that it is destroyed first, while the stream it ends still exists.
    Deflater deflater_;
    std::unique_ptr<char[]> output_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressed_size_ = 0;
};

} // namespace

// Writes an entry whose CRC and final sizes are known only at the end. expected_size decides
// nothing but whether the header makes room for ZIP64; the sizes recorded are those counted on the
// way.
base::Result<void> ZipWriter::add_streamed(const QString& name, Compression compression,
                                           std::uint64_t expected_size, const PieceSource& pieces) {
    if (auto usable = require_usable_name(name); !usable)
        return usable;
    // The position is taken before the header goes out, so it is the offset of the header itself.
    CentralRecord record{.name = name.toStdString(),
                         .method = compression == Compression::deflate ? deflated : stored,
                         .offset = output_->position(),
                         .zip64 = expected_size >= zip64_reserve_threshold};
    // CRC and sizes are zeros for now, replaced by complete_local_header.
    if (auto written = write_failure(output_->write(
            local_header(record.name, record.method, dos_time_, 0, 0, 0, record.zip64)));
        !written)
        return written;
    EntryData data(
        [this](const char* bytes, qsizetype size) { return output_->write(bytes, size); },
        compression);
    // A failure of the sink, a stop included, goes back through the source, which has to end its
    // reading and return it.
    if (auto read = pieces([&](std::string_view piece) -> base::Result<void> {
            if (auto going_on = unless_stopped(target_path_); !going_on)
                return going_on;
            return write_failure(data.add(piece));
        });
        !read)
        return read;
    // Must come before the counts are read: deflate's last bytes add to the compressed size.
    if (auto written = write_failure(data.finish()); !written)
        return written;
    record.crc = data.crc();
    record.size = data.size();
    record.compressed_size = data.compressed_size();
    return complete_local_header(record);
}

// A header written before its entry's CRC and sizes were known gets them now.
base::Result<void> ZipWriter::complete_local_header(const CentralRecord& record) {
    // Without the ZIP64 field there is no place for larger sizes, and adding one now would shift
    // the data. This happens when a source announced as 1 GiB delivers 5 GiB. The reserve
    // threshold lies below 4 GiB to leave room for data that grows a little when deflated.
    if (!record.zip64 && (beyond_32_bits(record.size) || beyond_32_bits(record.compressed_size)))
        return write_failure(
            base::SystemProblem{QStringLiteral("%1 grew beyond 4 GiB as it was read")
                                    .arg(QString::fromStdString(record.name)),
                                base::Cause::other});
    RecordBuilder crc_and_sizes;
    crc_and_sizes.u32(record.crc);
    if (!record.zip64)
        crc_and_sizes.u32(record.compressed_size).u32(record.size);
    // The CRC is 14 bytes into the header, after signature (4), version, flags and method (2 each)
    // and time (4); the compressed size and the size follow it. With ZIP64 those two keep their
    // markers, and only the CRC is patched here.
    if (auto patched = write_failure(output_->patch(record.offset + 14, crc_and_sizes.data()));
        !patched)
        return patched;
    if (record.zip64) {
        RecordBuilder sizes;
        sizes.u64(record.size).u64(record.compressed_size);
        // Past the fixed part, the name in UTF-8 bytes and the field's 4-byte head. With a name of
        // 9 bytes the values are 30 + 9 + 4 = 43 bytes after the header's start.
        const std::uint64_t values_at =
            record.offset + local_header_size + static_cast<std::uint64_t>(record.name.size()) + 4;
        if (auto patched = write_failure(output_->patch(values_at, sizes.data())); !patched)
            return patched;
    }
    // Reached only when all of the entry is written, so the directory never lists one that failed
    // part-way.
    records_.push_back(record);
    return {};
}

// Passes the bytes on as a single piece. They are not counted in the progress, so they have no
// share in total_bytes.
base::Result<void> ZipWriter::add_bytes(const QString& name, QByteArrayView bytes,
                                        Compression compression) {
    return add_streamed(
        name, compression, static_cast<std::uint64_t>(bytes.size()), [&](const PieceSink& sink) {
            return sink(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
        });
}

// The file's size at opening is only the estimate for the ZIP64 decision. Reading goes on until
// the file ends, so one that grows or shrinks meanwhile is recorded with the bytes actually read.
base::Result<void> ZipWriter::add_file(const QString& name, const QString& file_path,
                                       Compression compression) {
    const auto unreadable = [&](const base::SystemProblem& problem) {
        return base::file_failure(
            base::FailureKind::source_unreadable, file_path, problem,
            QStringLiteral("Cannot read %1: %2.").arg(shown(file_path), problem.words));
    };
    QFile file(base::to_native(file_path));
    // Unbuffered, since the pieces read are already large and a second buffer would only add a
    // copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return unreadable(base::last_system_problem(file.errorString()));
    const auto buffer = std::make_unique_for_overwrite<char[]>(piece_size);
    return add_streamed(
        name, compression, static_cast<std::uint64_t>(file.size()),
        [&](const PieceSink& sink) -> base::Result<void> {
            for (;;) {
                const qint64 count = file.read(buffer.get(), piece_size);
                if (count < 0)
                    return unreadable(base::last_system_problem(file.errorString()));
                if (count == 0)
                    return {};
                if (auto passed =
                        sink(std::string_view(buffer.get(), static_cast<std::size_t>(count)));
                    !passed)
                    return passed;
                // Counted after the sink has taken the piece, so the progress never includes bytes
                // that failed to be written.
                read_.add(count);
            }
        });
}

// Must agree with what add_item reports: the compressed size for data copied as it is, the full
// size for data that is unpacked and deflated anew. If the two differed, the progress would miss
// its total.
qint64 ZipWriter::bytes_read_for(const ArchiveContents& source, std::size_t item) {
    const Entry entry = source.archive_->entry(source.items()[item].entry);
    return static_cast<qint64>(
        entry.method == stored || entry.method == deflated ? entry.compressed_size : entry.size);
}

base::Result<void> ZipWriter::add_item(const QString& name, const ArchiveContents& source,
                                       std::size_t item) {
    const Archive& archive = *source.archive_;
    const Entry entry = archive.entry(source.items()[item].entry);
    // Checked before either way of copying, so an encrypted entry fails with nothing written.
    if (entry.encrypted)
        return base::Failure{.kind = base::FailureKind::entry_encrypted,
                             .archive = archive.path(),
                             .entry = entry.name,
                             .detail = QStringLiteral("Cannot copy %1: it is encrypted.")
                                           .arg(describe(entry, archive.path()))};
    if (entry.method == stored || entry.method == deflated)
        return copy_compressed(name, source, entry.index);
    // Any other method is unpacked by the reader and stored as deflate, whatever the source used.
    // Progress counts the unpacked bytes.
    EntryReader reader(archive, 0);
    return add_streamed(name, Compression::deflate, entry.size, [&](const PieceSink& sink) {
        return reader.read(entry, [&](std::string_view piece) {
            read_.add(static_cast<qint64>(piece.size()));
            return sink(piece);
        });
    });
}

// The data is not inflated: its CRC and sizes are the directory's, as the
// extraction checks them.
base::Result<void> ZipWriter::copy_compressed(const QString& name, const ArchiveContents& source,
                                              std::size_t entry_index) {
    if (auto usable = require_usable_name(name); !usable)
        return usable;
    const Archive& archive = *source.archive_;
    const Entry entry = archive.entry(entry_index);
    // Located before the header is written, so a source entry whose data cannot be found leaves
    // the output as it was.
    const base::Result<std::uint64_t> data_at = EntryReader(archive, 0).find_data(entry);
    if (!data_at)
        return data_at.error();
    // All values are known in advance, so the header needs no patch, and ZIP64 is used only if a
    // size really requires it.
    const CentralRecord record{.name = name.toStdString(),
                               .method = entry.method,
                               .crc = archive.record(entry_index).crc,
                               .compressed_size = entry.compressed_size,
                               .size = entry.size,
                               .offset = output_->position(),
                               .zip64 = beyond_32_bits(entry.size) ||
                                        beyond_32_bits(entry.compressed_size)};
    const bool within_system = entry.compressed_size >= copy_within_system_threshold;
    // Where the data would start without padding. A header at 1000 with a 10-byte name and no
    // ZIP64 puts it at 1000 + 30 + 10 = 1040.
    const std::uint64_t unpadded_data_at = record.offset + local_header_size +
                                           static_cast<std::uint64_t>(record.name.size()) +
                                           (record.zip64 ? 20 : 0);
    if (auto written = write_failure(output_->write(
            local_header(record.name, record.method, dos_time_, record.crc, record.compressed_size,
                         record.size, record.zip64,
                         padding_to_align(unpadded_data_at, *data_at, entry.compressed_size,
                                          record.zip64 ? 20 : 0))));
        !written)
        return written;
    // May be less than asked for, even 0 where the system cannot copy between the two files. The
    // buffered copy then carries on from that very byte, and does nothing if none is left.
    const base::Result<std::uint64_t> copied =
        within_system ? copy_within_system(archive, *data_at, entry.compressed_size)
                      : base::Result<std::uint64_t>(0);
    if (!copied)
        return copied.error();
    if (auto rest = copy_through_buffer(archive, entry, *data_at + *copied,
                                        entry.compressed_size - *copied);
        !rest)
        return rest;
    records_.push_back(record);
    return {};
}

// As much as the system copies; in pieces, for the progress.
base::Result<std::uint64_t> ZipWriter::copy_within_system(const Archive& archive,
                                                          std::uint64_t from, std::uint64_t size) {
    std::uint64_t done = 0;
    // copied starts at 1 only to enter the loop. A round in which the system copies nothing ends
    // it without an error, and the caller handles the rest. 10 MiB go in rounds of 4, 4 and 2 MiB
    // if each is copied in full.
    for (std::uint64_t copied = 1; copied > 0 && done < size; done += copied) {
        const auto piece = output_->copy_within_system(
            archive.file(), from + done, std::min<std::uint64_t>(piece_size, size - done));
        if (!piece)
            return write_failure(piece.error()).error();
        copied = *piece;
        read_.add(static_cast<qint64>(copied));
    }
    return done;
}

base::Result<void> ZipWriter::copy_through_buffer(const Archive& archive, const Entry& entry,
                                                  std::uint64_t from, std::uint64_t size) {
    // No larger than the data: most are small.
    const std::size_t buffer_size =
        std::min<std::uint64_t>(piece_size, std::max<std::uint64_t>(size, 1));
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    for (std::uint64_t done = 0; done < size;) {
        if (auto going_on = unless_stopped(target_path_); !going_on)
            return going_on;
        const std::size_t asked = std::min<std::uint64_t>(buffer_size, size - done);
        // A short read is a failure too: the source ends before the data its directory promises,
        // and the header already written states the full size.
        if (archive.file().read_at(from + done, buffer.get(), asked) !=
            static_cast<std::int64_t>(asked)) {
            // Fetched first, before another call can replace the system's last error.
            const base::SystemProblem problem = base::last_system_problem();
            return base::Failure{.kind = base::FailureKind::entry_unreadable,
                                 .cause = problem.cause,
                                 .archive = archive.path(),
                                 .entry = entry.name,
                                 .detail =
                                     QStringLiteral("Cannot read %1: %2.")
                                         .arg(describe(entry, archive.path()), problem.words)};
        }
        if (auto written =
                write_failure(output_->write(buffer.get(), static_cast<qsizetype>(asked)));
            !written)
            return written;
        done += asked;
        read_.add(static_cast<qint64>(asked));
    }
    return {};
}

// Writes one record for each completed entry, in the order they were added, and then the end
// records that lead readers to them.
base::Result<void> ZipWriter::write_central_directory() {
    const std::uint64_t directory_at = output_->position();
    for (const CentralRecord& record : records_) {
        // An entry of a few bytes that starts 5 GiB into the archive has a plain local header but
        // needs ZIP64 here for its offset. Once ZIP64 is on, both sizes and the offset are all
        // marked and moved to the extra field.
        const bool zip64 = record.zip64 || beyond_32_bits(record.offset);
        RecordBuilder central;
        central.u32(central_signature)
            .u16(zip64 ? version_zip64 : version_plain)
            .u16(zip64 ? version_zip64 : version_plain)
            .u16(utf8_flag)
            .u16(record.method)
            .u32(dos_time_)
            .u32(record.crc)
            .u32(zip64 ? in_zip64_field : record.compressed_size)
            .u32(zip64 ? in_zip64_field : record.size)
            .u16(record.name.size())
            .u16(zip64 ? 28 : 0)
            .u16(0) // comment
            .u16(0) // disk
            .u16(0) // internal attributes
            .u32(0) // external attributes
            .u32(zip64 ? in_zip64_field : record.offset)
            .bytes(record.name);
        // Three 64-bit values make 24 bytes, 28 with the field's head, as announced above. Their
        // order is fixed by the format: size, compressed size, offset.
        if (zip64)
            central.u16(zip64_extra)
                .u16(24)
                .u64(record.size)
                .u64(record.compressed_size)
                .u64(record.offset);
        if (auto written = write_failure(output_->write(central.data())); !written)
            return written;
    }
    // Measured before the end records are written, as they are not part of the directory.
    const std::uint64_t directory_size = output_->position() - directory_at;
    const std::uint64_t count = records_.size();
    // The end records have limits of their own: many small entries can need ZIP64 here though no
    // single one does.
    const bool zip64 =
        count >= in_zip64_count || beyond_32_bits(directory_size) || beyond_32_bits(directory_at);
    return write_failure(output_->write(end_records(count, directory_size, directory_at, zip64)));
}

// Each step returns on failure before replace_target, so the target path gets the new archive only
// when it is complete.
base::Result<void> ZipWriter::finish() {
    if (auto going_on = unless_stopped(target_path_); !going_on)
        return going_on;
    if (auto written = write_central_directory(); !written)
        return written;
    if (auto finished = write_failure(output_->finish_writing()); !finished)
        return finished;
    // Reported as its own kind of failure: the archive was written in full, and only the move
    // failed.
    if (const auto replaced = output_->replace_target(); !replaced)
        return base::file_failure(base::FailureKind::file_not_replaced, target_path_,
                                  replaced.error(),
                                  QStringLiteral("Cannot move the new archive %1 into place: %2.")
                                      .arg(shown(target_path_), replaced.error().words));
    // Comes after the move, so the final progress report means that the archive is in place.
    read_.report_last();
    return {};
}

} // namespace platform::zip
