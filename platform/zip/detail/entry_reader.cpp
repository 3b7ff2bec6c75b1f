#include "platform/zip/detail/entry_reader.h"

#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "platform/zip/detail/archive_failures.h"
#include "platform/zip/detail/little_endian.h"
#include "platform/zip/detail/one_entry_archive.h"
#include "platform/zip/detail/zip_format.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace platform::zip {

namespace {

using namespace format;

constexpr std::size_t piece_size = 256 << 10;

// Below this much data, mapping and unmapping costs more than the copy it
// saves: the bytes are read as before.
constexpr std::uint64_t mapped_from = 256 << 10;

// A stored deflate block: a byte whose low bit marks the final block and whose
// next two bits are 00, then its length and the length's complement.
constexpr std::size_t stored_header_size = 5;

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
    // Fetched before the message is built, because calls made in between could replace the
    // system's last error. Call this straight after the failed read.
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

base::Failure memory_failure(const QString& archive_path, const Entry& entry) {
    return failure(archive_path, entry, base::FailureKind::entry_unreadable,
                   libzip_reason(ZIP_ER_MEMORY));
}

base::Failure crc_failure(const QString& archive_path, const Entry& entry) {
    return failure(archive_path, entry, base::FailureKind::entry_crc_error,
                   libzip_reason(ZIP_ER_CRC));
}

// Counts an entry's bytes on their way to the sink, and stops at the first
// one beyond its recorded size; at the end, checks the count and the CRC.
class CheckedPieces {
public:
    CheckedPieces(const Archive& archive, const Entry& entry,
                  const EntryReader::GatheringSink& sink)
        : archive_(archive), entry_(entry), sink_(sink) {}

    base::Result<void> pass(std::string_view piece) { return pass(EntryReader::Pieces(&piece, 1)); }

    // The sink goes first: where the pieces are mapped, the system then reads
    // them in while writing them, and a page it cannot read fails that write
    // instead of stopping this process; the CRC then reads them from the cache.
    base::Result<void> pass(EntryReader::Pieces pieces) {
        for (const std::string_view piece : pieces)
            held_ += piece.size();
        if (held_ > entry_.size)
            return size_failure(archive_.path(), entry_, held_);
        if (auto passed = sink_(pieces); !passed)
            return passed;
        for (const std::string_view piece : pieces)
            crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
        return {};
    }

    // An entry that is too long has already failed in pass, so a wrong count here means too few
    // bytes. The size goes first, so that a short entry is reported as such and not as a CRC
    // error. With no pieces at all, both values are still 0, which is also the CRC of no bytes.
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
    const EntryReader::GatheringSink& sink_;
    std::uint64_t held_ = 0;
    std::uint32_t crc_ = 0;
};

// An entry's data seen through windows of a mapping of the archive, mapped
// as they are asked for, going forward, one at a time: a large entry never
// holds more than one window's pages.
class MappedWindows {
public:
    MappedWindows(const ArchiveFile& file, std::uint64_t begin, std::uint64_t end,
                  std::size_t window)
        : file_(file), end_(end), window_(window) {
        map_from(begin, 0);
    }

    [[nodiscard]] bool mapped() const { return !range_.bytes().empty(); }

    // Whether at() can give these bytes from the window mapped now, so that
    // the views it gave before stay valid.
    [[nodiscard]] bool holds(std::uint64_t offset, std::size_t size) const {
        return offset >= start_ && offset - start_ + size <= range_.bytes().size();
    }

    // The `size` bytes at `offset`, which lie within the entry's data; fewer
    // when the system could not map them.
    std::string_view at(std::uint64_t offset, std::size_t size) {
        if (!holds(offset, size))
            map_from(offset, size);
        const std::string_view bytes = range_.bytes();
        return offset - start_ > bytes.size() ? std::string_view()
                                              : bytes.substr(offset - start_, size);
    }

private:
    void map_from(std::uint64_t offset, std::size_t size) {
        range_ = MappedRange();
        start_ = offset;
        range_ = file_.map(
            offset, std::min<std::uint64_t>(std::max<std::uint64_t>(window_, size), end_ - offset));
    }

    const ArchiveFile& file_;
    std::uint64_t end_;
    std::size_t window_;
    std::uint64_t start_ = 0;
    MappedRange range_;
};

// Walks a deflate stream made only of stored blocks, from `begin`, getting
// its bytes from `fetch(offset, size)` (fewer when it cannot) and handing
// each block's data to `visit`, which returns false to stop. False at the
// first block that is not stored, whose header or data the range up to `end`
// does not hold whole, or whose length and complement disagree; false too
// when the range ends before the final block. What follows the final block is
// left alone, as inflating leaves it.
template <typename Fetch, typename Visit>
[[nodiscard]] bool walk_stored_blocks(std::uint64_t begin, std::uint64_t end, const Fetch& fetch,
                                      const Visit& visit) {
    for (std::uint64_t at = begin;;) {
        if (end - at < stored_header_size)
            return false;
        const std::string_view header = fetch(at, stored_header_size);
        if (header.size() != stored_header_size)
            return false;
        const auto kind = static_cast<unsigned char>(header[0]);
        const auto length = static_cast<std::uint32_t>(little_endian(header.substr(1, 2)));
        if ((kind & 0b110) != 0 || length != (~little_endian(header.substr(3, 2)) & 0xFFFF))
            return false;
        // Fetching the data may map the next window, and unmap the header's.
        const bool final = (kind & 1) != 0;
        at += stored_header_size;
        if (end - at < length)
            return false;
        const std::string_view data = fetch(at, length);
        if (data.size() != length || !visit(data))
            return false;
        at += length;
        if (final)
            return true;
    }
}

// Whether the entry is deflated as stored blocks alone that hold exactly its
// recorded size. Any other stream is left to inflating, which then refuses
// what is wrong with it as it always has.
[[nodiscard]] bool holds_only_stored_blocks(MappedWindows& windows, const Entry& entry,
                                            std::uint64_t data_at) {
    std::uint64_t held = 0;
    const bool walked = walk_stored_blocks(
        data_at, data_at + entry.compressed_size,
        [&](std::uint64_t offset, std::size_t size) { return windows.at(offset, size); },
        [&](std::string_view data) {
            held += data.size();
            return held <= entry.size;
        });
    return walked && held == entry.size;
}

// Blocks go on in batches, so that a stream of 16 KiB blocks costs a system
// call per batch rather than one per block.
class BlockBatch {
public:
    explicit BlockBatch(CheckedPieces& pieces) : pieces_(pieces) {}

    base::Result<void> add(std::string_view piece) {
        batch_[count_++] = piece;
        bytes_ += piece.size();
        if (count_ == batch_.size() || bytes_ >= batch_bytes)
            return pass();
        return {};
    }

    base::Result<void> pass() {
        const EntryReader::Pieces pieces(batch_.data(), count_);
        count_ = 0;
        bytes_ = 0;
        return pieces.empty() ? base::Result<void>() : pieces_.pass(pieces);
    }

private:
    static constexpr std::size_t batch_bytes = 1 << 20;

    CheckedPieces& pieces_;
    std::array<std::string_view, 64> batch_;
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
};

base::Result<void> pass_stored_blocks(const Archive& archive, const Entry& entry,
                                      MappedWindows& windows, std::uint64_t data_at,
                                      const EntryReader::GatheringSink& sink) {
    CheckedPieces pieces(archive, entry, sink);
    BlockBatch batch(pieces);
    base::Result<void> passed;
    // The views a batch holds must go on before their window is unmapped.
    const auto fetch = [&](std::uint64_t offset, std::size_t size) {
        if (!windows.holds(offset, size) && passed)
            passed = batch.pass();
        return passed ? windows.at(offset, size) : std::string_view();
    };
    const bool walked = walk_stored_blocks(data_at, data_at + entry.compressed_size, fetch,
                                           [&](std::string_view data) {
                                               passed = batch.add(data);
                                               return passed.has_value();
                                           });
    if (!passed)
        return passed;
    // The walk went through once already: only a window that failed to map
    // can stop it now.
    if (!walked)
        return read_failure(archive.path(), entry);
    if (auto last = batch.pass(); !last)
        return last;
    return pieces.finish();
}

// A stored entry in pieces, each from `fetch(offset, size)`, which gives
// fewer bytes when it cannot read them.
template <typename Fetch>
base::Result<void> pass_stored(const Archive& archive, const Entry& entry, std::uint64_t data_at,
                               const EntryReader::GatheringSink& sink, const Fetch& fetch) {
    CheckedPieces pieces(archive, entry, sink);
    for (std::uint64_t done = 0; done < entry.compressed_size;) {
        const std::size_t asked = std::min<std::uint64_t>(piece_size, entry.compressed_size - done);
        const std::string_view piece = fetch(data_at + done, asked);
        if (piece.size() != asked)
            return read_failure(archive.path(), entry);
        done += asked;
        if (auto passed = pieces.pass(piece); !passed)
            return passed;
    }
    return pieces.finish();
}

} // namespace

EntryReader::EntryReader(const Archive& archive, std::uint64_t whole_entry_limit,
                         std::size_t mapping_window)
    : archive_(archive), whole_entry_limit_(whole_entry_limit), mapping_window_(mapping_window),
      decompressor_(libdeflate_alloc_decompressor()) {}

base::Result<void> EntryReader::read(const Entry& entry, const Sink& sink) {
    return read_gathered(entry, [&](Pieces pieces) -> base::Result<void> {
        for (const std::string_view piece : pieces)
            if (auto passed = sink(piece); !passed)
                return passed;
        return {};
    });
}

base::Result<void> EntryReader::read_gathered(const Entry& entry, const GatheringSink& sink) {
    const base::Result<std::uint64_t> data_at = find_data(entry);
    if (!data_at)
        return data_at.error();
    if (entry.method != stored && entry.method != deflated)
        return read_through_libzip(entry, *data_at, sink);
    if (entry.compressed_size >= mapped_from) {
        MappedWindows windows(archive_.file(), *data_at, *data_at + entry.compressed_size,
                              mapping_window_);
        if (windows.mapped() && entry.method == stored)
            return pass_stored(
                archive_, entry, *data_at, sink,
                [&](std::uint64_t offset, std::size_t size) { return windows.at(offset, size); });
        if (windows.mapped() && holds_only_stored_blocks(windows, entry, *data_at))
            return pass_stored_blocks(archive_, entry, windows, *data_at, sink);
    }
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
    char header[local_header_size];
    const std::int64_t count = archive_.file().read_at(header_at, header, sizeof header);
    if (count < 0)
        return read_failure(archive_.path(), entry);
    const std::string_view fields(header, sizeof header);
    if (count != static_cast<std::int64_t>(sizeof header) ||
        little_endian(fields.substr(0, 4)) != local_signature)
        return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                       libzip_reason(ZIP_ER_NOZIP));
    const std::uint64_t data_at = header_at + local_header_size +
                                  little_endian(fields.substr(26, 2)) +
                                  little_endian(fields.substr(28, 2));
    const std::uint64_t file_size = archive_.file().size();
    if (data_at > file_size || entry.compressed_size > file_size - data_at)
        return failure(archive_.path(), entry, base::FailureKind::entry_unreadable,
                       libzip_reason(ZIP_ER_EOF));
    return data_at;
}

base::Result<void> EntryReader::read_stored(const Entry& entry, std::uint64_t data_at,
                                            const GatheringSink& sink) {
    char* const buffer = input_.reserve(piece_size);
    return pass_stored(archive_, entry, data_at, sink, [&](std::uint64_t offset, std::size_t size) {
        const std::int64_t count = archive_.file().read_at(offset, buffer, size);
        return std::string_view(buffer, count < 0 ? 0 : std::size_t(count));
    });
}

// Nothing reaches the sink before the whole entry is inflated and checked.
base::Result<void> EntryReader::inflate_whole(const Entry& entry, std::uint64_t data_at,
                                              const GatheringSink& sink) {
    if (decompressor_ == nullptr)
        return memory_failure(archive_.path(), entry);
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
    const std::string_view inflated_bytes(output, inflated);
    return sink(Pieces(&inflated_bytes, 1));
}

base::Result<void> EntryReader::inflate_in_pieces(const Entry& entry, std::uint64_t data_at,
                                                  const GatheringSink& sink) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return memory_failure(archive_.path(), entry);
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
                                                    const GatheringSink& sink) {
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
