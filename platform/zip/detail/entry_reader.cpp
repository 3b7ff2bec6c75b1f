#include "platform/zip/detail/entry_reader.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/detail/one_entry_archive.h"

#include "platform/zip/detail/zip_format.h"

#include <zlib.h>

#include <algorithm>

namespace platform::zip {

namespace {

using namespace format;

constexpr std::size_t piece_size = 256 << 10;

std::uint32_t little_endian(const unsigned char* bytes, int width) {
    std::uint32_t value = 0;
    for (int byte = width - 1; byte >= 0; --byte)
        value = value << 8 | bytes[byte];
    return value;
}

using ErrorContents = base::CHandle<zip_error_t, zip_error_fini>;
using Inflater = std::unique_ptr<z_stream, void (*)(z_stream*)>;

base::Failure failure(const QString& archive_path, const Entry& entry, base::FailureKind kind,
                      const QString& reason) {
    return {.kind = kind,
            .archive = archive_path,
            .entry = entry.name,
            .detail =
                QStringLiteral("Cannot read %1: %2.").arg(describe(entry, archive_path), reason)};
}

base::Failure read_failure(const QString& archive_path, const Entry& entry) {
    const base::SystemProblem problem = base::last_system_problem();
    base::Failure read = failure(archive_path, entry, base::FailureKind::entry_unreadable,
                                 libzip_reason(ZIP_ER_READ) + QStringLiteral(": ") + problem.words);
    read.cause = problem.cause;
    return read;
}

// `held` is what was counted when reading stopped: past the recorded size,
// the first piece beyond it.
base::Failure size_failure(const QString& archive_path, const Entry& entry, std::uint64_t held) {
    base::Failure mismatch = failure(
        archive_path, entry, base::FailureKind::entry_size_mismatch,
        held > entry.size
            ? QStringLiteral("it holds more than the %1 bytes the archive records").arg(entry.size)
            : QStringLiteral("it holds %1 bytes where the archive records %2")
                  .arg(held)
                  .arg(entry.size));
    mismatch.number = static_cast<qint64>(held);
    mismatch.second_number = static_cast<qint64>(entry.size);
    return mismatch;
}

base::Failure crc_failure(const QString& archive_path, const Entry& entry) {
    return failure(archive_path, entry, base::FailureKind::entry_crc_error,
                   libzip_reason(ZIP_ER_CRC));
}

// Counts an entry's bytes on their way to the sink, and stops at the first
// one beyond its recorded size; at the end, checks the count and the CRC.
class CheckedPieces {
public:
    CheckedPieces(const Archive& archive, const Entry& entry, const EntryReader::Sink& sink)
        : archive_(archive), entry_(entry), sink_(sink) {}

    base::Result<void> pass(std::string_view piece) {
        held_ += piece.size();
        if (held_ > entry_.size)
            return size_failure(archive_.path(), entry_, held_);
        crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
        return sink_(piece);
    }

    base::Result<void> finish() const {
        if (held_ != entry_.size)
            return size_failure(archive_.path(), entry_, held_);
        if (crc_ != archive_.record(entry_.index).crc)
            return crc_failure(archive_.path(), entry_);
        return {};
    }

private:
    const Archive& archive_;
    const Entry& entry_;
    const EntryReader::Sink& sink_;
    std::uint64_t held_ = 0;
    std::uint32_t crc_ = 0;
};

} // namespace

EntryReader::EntryReader(const Archive& archive, std::uint64_t whole_entry_limit)
    : archive_(archive), whole_entry_limit_(whole_entry_limit),
      decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr)
        throw std::bad_alloc();
}

base::Result<void> EntryReader::read(const Entry& entry, const Sink& sink) {
    const base::Result<std::uint64_t> data_at = find_data(entry);
    if (!data_at)
        return data_at.error();
    if (entry.method != stored && entry.method != deflated)
        return read_through_libzip(entry, *data_at, sink);
    if (entry.method == stored)
        return read_stored(entry, *data_at, sink);
    if (entry.size <= whole_entry_limit_ && entry.compressed_size <= whole_entry_limit_)
        return inflate_whole(entry, *data_at, sink);
    return inflate_in_pieces(entry, *data_at, sink);
}

// The data follows the local header, whose name and extra field may differ in
// length from the directory's.
base::Result<std::uint64_t> EntryReader::find_data(const Entry& entry) {
    const std::uint64_t header_at = archive_.record(entry.index).local_header_offset;
    unsigned char header[local_header_size];
    const std::int64_t count =
        archive_.file().read_at(header_at, reinterpret_cast<char*>(header), sizeof header);
    if (count < 0)
        return read_failure(archive_.path(), entry);
    if (count != static_cast<std::int64_t>(sizeof header) ||
        little_endian(header, 4) != local_signature)
        return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                       libzip_reason(ZIP_ER_NOZIP));
    const std::uint64_t data_at = header_at + local_header_size + little_endian(header + 26, 2) +
                                  little_endian(header + 28, 2);
    const std::uint64_t file_size = archive_.file().size();
    if (data_at > file_size || entry.compressed_size > file_size - data_at)
        return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                       libzip_reason(ZIP_ER_EOF));
    return data_at;
}

base::Result<void> EntryReader::read_stored(const Entry& entry, std::uint64_t data_at,
                                            const Sink& sink) {
    char* const buffer = input_.reserve(piece_size);
    CheckedPieces pieces(archive_, entry, sink);
    for (std::uint64_t done = 0; done < entry.compressed_size;) {
        const std::size_t asked = std::min<std::uint64_t>(piece_size, entry.compressed_size - done);
        if (archive_.file().read_at(data_at + done, buffer, asked) !=
            static_cast<std::int64_t>(asked))
            return read_failure(archive_.path(), entry);
        done += asked;
        if (auto passed = pieces.pass(std::string_view(buffer, asked)); !passed)
            return passed;
    }
    return pieces.finish();
}

// Nothing reaches the sink before the whole entry is inflated and checked.
base::Result<void> EntryReader::inflate_whole(const Entry& entry, std::uint64_t data_at,
                                              const Sink& sink) {
    char* const input = input_.reserve(entry.compressed_size);
    char* const output = output_.reserve(entry.size);
    if (archive_.file().read_at(data_at, input, entry.compressed_size) !=
        static_cast<std::int64_t>(entry.compressed_size))
        return read_failure(archive_.path(), entry);
    std::size_t inflated = 0;
    switch (libdeflate_deflate_decompress(decompressor_.get(), input, entry.compressed_size, output,
                                          entry.size, &inflated)) {
    case LIBDEFLATE_SUCCESS:
        break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return size_failure(archive_.path(), entry, entry.size + 1);
    default:
        return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                       libzip_reason(ZIP_ER_COMPRESSED_DATA));
    }
    if (inflated != entry.size)
        return size_failure(archive_.path(), entry, inflated);
    if (libdeflate_crc32(0, output, inflated) != archive_.record(entry.index).crc)
        return crc_failure(archive_.path(), entry);
    return sink(std::string_view(output, inflated));
}

base::Result<void> EntryReader::inflate_in_pieces(const Entry& entry, std::uint64_t data_at,
                                                  const Sink& sink) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    const Inflater inflater(&stream, [](z_stream* ended) { inflateEnd(ended); });
    char* const input = input_.reserve(piece_size);
    char* const output = output_.reserve(piece_size);
    CheckedPieces pieces(archive_, entry, sink);
    std::uint64_t read = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            const std::size_t asked =
                std::min<std::uint64_t>(piece_size, entry.compressed_size - read);
            if (asked == 0)
                return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                               libzip_reason(ZIP_ER_COMPRESSED_DATA));
            if (archive_.file().read_at(data_at + read, input, asked) !=
                static_cast<std::int64_t>(asked))
                return read_failure(archive_.path(), entry);
            read += asked;
            stream.next_in = reinterpret_cast<Bytef*>(input);
            stream.avail_in = static_cast<uInt>(asked);
        }
        stream.next_out = reinterpret_cast<Bytef*>(output);
        stream.avail_out = static_cast<uInt>(piece_size);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                           libzip_reason(ZIP_ER_COMPRESSED_DATA));
        if (auto passed = pieces.pass(std::string_view(output, piece_size - stream.avail_out));
            !passed)
            return passed;
    }
    return pieces.finish();
}

// libzip checks the CRC of what it inflates; the size is checked here.
base::Result<void> EntryReader::read_through_libzip(const Entry& entry, std::uint64_t data_at,
                                                    const Sink& sink) {
    OneEntryArchive one_entry(archive_.file(), archive_.record(entry.index), data_at);
    zip_error_t error;
    zip_error_init(&error);
    const ErrorContents error_contents(&error);
    const EntryFile file = one_entry.open_entry(error);
    if (file == nullptr)
        return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                       QString::fromUtf8(zip_error_strerror(&error)));
    char* const output = output_.reserve(piece_size);
    CheckedPieces pieces(archive_, entry, sink);
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), output, piece_size);
        if (count < 0) {
            zip_error_t& read_error = *zip_file_get_error(file.get());
            return failure(archive_.path(), entry,
                           zip_error_code_zip(&read_error) == ZIP_ER_CRC
                               ? base::FailureKind::entry_crc_error
                               : base::FailureKind::entry_unreadable,
                           QString::fromUtf8(zip_error_strerror(&read_error)));
        }
        if (count == 0)
            break;
        if (auto passed = pieces.pass(std::string_view(output, static_cast<std::size_t>(count)));
            !passed)
            return passed;
    }
    return pieces.finish();
}

} // namespace platform::zip
