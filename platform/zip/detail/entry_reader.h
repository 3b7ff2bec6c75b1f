#pragma once

#include "platform/base/c_handle.h"
#include "platform/base/result.h"
#include "platform/zip/detail/archive.h"

#include <libdeflate.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace platform::zip {

// A buffer that only grows, and is never filled with zeros first: the
// bytes are always written before they are read.
class GrowingBuffer {
public:
    char* reserve(std::size_t size) {
        if (size > capacity_) {
            data_ = std::make_unique_for_overwrite<char[]>(size);
            capacity_ = size;
        }
        return data_.get();
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

// Reads entries' bytes for one thread. Stored entries, and deflated ones
// made only of stored blocks (what deflate writes for data it cannot
// compress, such as the jars of a modpack), go to the sink straight from a
// mapping of the archive, never copied here; the others are inflated with
// libdeflate in one go when they fit its buffers, with zlib piece by piece
// when larger, through libzip for the other methods. Every entry is checked
// against its recorded size and CRC. An entry that holds more than its
// recorded size stops at the first byte beyond it.
class EntryReader {
public:
    // Entries up to whole_entry_limit bytes, compressed and inflated, are
    // inflated in one call, which is what makes libdeflate fast; the reader
    // keeps buffers that large once it has met such an entry. Larger ones go
    // through zlib in pieces. At most mapping_window bytes of the archive are
    // mapped at once: mapped pages count in the memory the process holds.
    EntryReader(const Archive& archive, std::uint64_t whole_entry_limit,
                std::size_t mapping_window = 16 << 20);

    // Each piece goes to `sink` as it is ready; whatever the sink fails with
    // ends the reading.
    using Sink = std::function<base::Result<void>(std::string_view piece)>;
    base::Result<void> read(const Entry& entry, const Sink& sink);

    // The same, with the pieces that are ready together handed over at once,
    // so that they can be written in one system call.
    using Pieces = std::span<const std::string_view>;
    using GatheringSink = std::function<base::Result<void>(Pieces pieces)>;
    base::Result<void> read_gathered(const Entry& entry, const GatheringSink& sink);

    // Where the entry's stored data starts in the archive's file, checked to
    // lie within it; for a copy of that data as it is.
    base::Result<std::uint64_t> find_data(const Entry& entry);

private:
    base::Result<void> read_stored(const Entry& entry, std::uint64_t data_at,
                                   const GatheringSink& sink);
    base::Result<void> inflate_whole(const Entry& entry, std::uint64_t data_at,
                                     const GatheringSink& sink);
    base::Result<void> inflate_in_pieces(const Entry& entry, std::uint64_t data_at,
                                         const GatheringSink& sink);
    base::Result<void> read_through_libzip(const Entry& entry, std::uint64_t data_at,
                                           const GatheringSink& sink);

    const Archive& archive_;
    std::uint64_t whole_entry_limit_;
    std::size_t mapping_window_;
    GrowingBuffer input_;
    GrowingBuffer output_;
    base::CHandle<libdeflate_decompressor, libdeflate_free_decompressor> decompressor_;
};

} // namespace platform::zip
