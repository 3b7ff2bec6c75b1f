#include "platform/zip/detail/entry_reader.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive_failures.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace platform::zip {

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t stored = 0, deflated = 8;

constexpr std::size_t piece_size = 256 << 10;

std::uint32_t little_endian(const unsigned char* bytes, int width) {
    std::uint32_t value = 0;
    for (int byte = width - 1; byte >= 0; --byte)
        value = value << 8 | bytes[byte];
    return value;
}

using Stream = base::CHandle<FILE, ::fclose>;
using Source = base::CHandle<zip_source_t, zip_source_free>;
using EntryFile = base::CHandle<zip_file_t, zip_fclose>;
using Inflater = std::unique_ptr<z_stream, void (*)(z_stream*)>;

Stream open_stream(const QString& native_path) {
#ifdef Q_OS_WIN
    return Stream(_wfopen(reinterpret_cast<const wchar_t*>(native_path.utf16()), L"rb"));
#else
    return Stream(std::fopen(QFile::encodeName(native_path).constData(), "rb"));
#endif
}

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

} // namespace

EntryReader::EntryReader(const Archive& archive, std::uint64_t whole_entry_limit)
    : archive_(archive), whole_entry_limit_(whole_entry_limit), decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr)
        throw std::bad_alloc();
}

base::Result<void> EntryReader::read(const Entry& entry, const Sink& sink) {
    if (entry.method != stored && entry.method != deflated)
        return read_through_libzip(entry, sink);
    const base::Result<std::uint64_t> data_at = find_data(entry);
    if (!data_at)
        return data_at.error();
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
        return read_failure(entry);
    if (count != static_cast<std::int64_t>(sizeof header) ||
        little_endian(header, 4) != local_signature)
        return failure(entry, base::FailureKind::entry_unreadable, libzip_reason(ZIP_ER_NOZIP));
    const std::uint64_t data_at = header_at + local_header_size + little_endian(header + 26, 2) +
                                  little_endian(header + 28, 2);
    const std::uint64_t file_size = archive_.file().size();
    if (data_at > file_size || entry.compressed_size > file_size - data_at)
        return failure(entry, base::FailureKind::entry_unreadable, libzip_reason(ZIP_ER_EOF));
    return data_at;
}

base::Result<void> EntryReader::read_stored(const Entry& entry, std::uint64_t data_at,
                                            const Sink& sink) {
    char* const buffer = input_.reserve(piece_size);
    std::uint32_t crc = 0;
    std::uint64_t done = 0;
    while (done < entry.compressed_size) {
        const std::size_t asked = std::min<std::uint64_t>(piece_size, entry.compressed_size - done);
        if (archive_.file().read_at(data_at + done, buffer, asked) !=
            static_cast<std::int64_t>(asked))
            return read_failure(entry);
        done += asked;
        if (done > entry.size)
            return size_failure(entry, done);
        const std::string_view piece(buffer, asked);
        crc = crc_of(crc, piece);
        if (auto taken = sink(piece); !taken)
            return taken;
    }
    if (done != entry.size)
        return size_failure(entry, done);
    if (crc != archive_.record(entry.index).crc)
        return crc_failure(entry);
    return {};
}

// Nothing reaches the sink before the whole entry is inflated and checked.
base::Result<void> EntryReader::inflate_whole(const Entry& entry, std::uint64_t data_at,
                                              const Sink& sink) {
    char* const input = input_.reserve(entry.compressed_size);
    char* const output = output_.reserve(entry.size);
    if (archive_.file().read_at(data_at, input, entry.compressed_size) !=
        static_cast<std::int64_t>(entry.compressed_size))
        return read_failure(entry);
    std::size_t inflated = 0;
    switch (libdeflate_deflate_decompress(decompressor_.get(), input, entry.compressed_size,
                                          output, entry.size, &inflated)) {
    case LIBDEFLATE_SUCCESS:
        break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return size_failure(entry, entry.size + 1);
    default:
        return failure(entry, base::FailureKind::entry_unreadable,
                       libzip_reason(ZIP_ER_COMPRESSED_DATA));
    }
    if (inflated != entry.size)
        return size_failure(entry, inflated);
    const std::string_view whole(output, inflated);
    if (crc_of(0, whole) != archive_.record(entry.index).crc)
        return crc_failure(entry);
    return sink(whole);
}

base::Result<void> EntryReader::inflate_in_pieces(const Entry& entry, std::uint64_t data_at,
                                                  const Sink& sink) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    const Inflater inflater(&stream, [](z_stream* ended) { inflateEnd(ended); });
    char* const input = input_.reserve(piece_size);
    char* const output = output_.reserve(piece_size);
    std::uint64_t read = 0, inflated = 0;
    std::uint32_t crc = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            const std::size_t asked = std::min<std::uint64_t>(piece_size, entry.compressed_size - read);
            if (asked == 0 || archive_.file().read_at(data_at + read, input, asked) !=
                                  static_cast<std::int64_t>(asked))
                return asked == 0 ? failure(entry, base::FailureKind::entry_unreadable,
                                            libzip_reason(ZIP_ER_COMPRESSED_DATA))
                                  : read_failure(entry);
            read += asked;
            stream.next_in = reinterpret_cast<Bytef*>(input);
            stream.avail_in = static_cast<uInt>(asked);
        }
        stream.next_out = reinterpret_cast<Bytef*>(output);
        stream.avail_out = static_cast<uInt>(piece_size);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return failure(entry, base::FailureKind::entry_unreadable,
                           libzip_reason(ZIP_ER_COMPRESSED_DATA));
        const std::size_t produced = piece_size - stream.avail_out;
        inflated += produced;
        if (inflated > entry.size)
            return size_failure(entry, inflated);
        const std::string_view piece(output, produced);
        crc = crc_of(crc, piece);
        if (auto taken = sink(piece); !taken)
            return taken;
    }
    if (inflated != entry.size)
        return size_failure(entry, inflated);
    if (crc != archive_.record(entry.index).crc)
        return crc_failure(entry);
    return {};
}

// libzip checks the CRC of what it inflates; the size is checked here.
base::Result<void> EntryReader::read_through_libzip(const Entry& entry, const Sink& sink) {
    const base::Result<zip_t*> handle = libzip_handle();
    if (!handle)
        return handle.error();
    const EntryFile file(zip_fopen_index(*handle, entry.index, 0));
    if (file == nullptr)
        return failure(entry, base::FailureKind::entry_unreadable,
                       QString::fromUtf8(zip_strerror(*handle)));
    char* const output = output_.reserve(piece_size);
    std::uint64_t copied = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), output, piece_size);
        if (count < 0) {
            zip_error_t& error = *zip_file_get_error(file.get());
            return failure(entry,
                           zip_error_code_zip(&error) == ZIP_ER_CRC
                               ? base::FailureKind::entry_crc_error
                               : base::FailureKind::entry_unreadable,
                           QString::fromUtf8(zip_error_strerror(&error)));
        }
        if (count == 0)
            break;
        copied += static_cast<std::uint64_t>(count);
        if (copied > entry.size)
            return size_failure(entry, copied);
        if (auto taken = sink(std::string_view(output, static_cast<std::size_t>(count)));
            !taken)
            return taken;
    }
    if (copied != entry.size)
        return size_failure(entry, copied);
    return {};
}

// libzip is told to skip the data before the archive, so that the offsets
// its directory records fall where they belong.
base::Result<zip_t*> EntryReader::libzip_handle() {
    if (libzip_ != nullptr)
        return libzip_.get();
    Stream stream = open_stream(base::to_native(archive_.path()));
    if (stream == nullptr)
        return archive_failure(archive_.path(), ZIP_ER_OPEN, errno);
    zip_error_t error;
    zip_error_init(&error);
    Source source(zip_source_filep_create(stream.get(), archive_.prefix(), -1, &error));
    if (source != nullptr)
        static_cast<void>(stream.release());
    if (source != nullptr)
        libzip_.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (libzip_ == nullptr) {
        const int code = zip_error_code_zip(&error), system = zip_error_code_system(&error);
        zip_error_fini(&error);
        return archive_failure(archive_.path(), code, system);
    }
    static_cast<void>(source.release());
    return libzip_.get();
}

base::Failure EntryReader::failure(const Entry& entry, base::FailureKind kind,
                                   const QString& reason) const {
    return {.kind = kind,
            .archive = archive_.path(),
            .entry = entry.name,
            .detail = QStringLiteral("Cannot read %1: %2.")
                          .arg(describe(entry, archive_.path()), reason)};
}

base::Failure EntryReader::read_failure(const Entry& entry) const {
    const base::SystemProblem problem = base::last_system_problem();
    base::Failure read = failure(entry, base::FailureKind::entry_unreadable,
                                 libzip_reason(ZIP_ER_READ) + QStringLiteral(": ") + problem.words);
    read.cause = problem.cause;
    return read;
}

// `held` is what was counted when reading stopped: past the recorded size,
// the first piece beyond it.
base::Failure EntryReader::size_failure(const Entry& entry, std::uint64_t held) const {
    base::Failure mismatch = failure(
        entry, base::FailureKind::entry_size_mismatch,
        held > entry.size
            ? QStringLiteral("it holds more than the %1 bytes the archive records").arg(entry.size)
            : QStringLiteral("it holds %1 bytes where the archive records %2")
                  .arg(held)
                  .arg(entry.size));
    mismatch.number = static_cast<qint64>(held);
    mismatch.second_number = static_cast<qint64>(entry.size);
    return mismatch;
}

base::Failure EntryReader::crc_failure(const Entry& entry) const {
    return failure(entry, base::FailureKind::entry_crc_error, libzip_reason(ZIP_ER_CRC));
}

} // namespace platform::zip
