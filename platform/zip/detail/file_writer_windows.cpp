#include "platform/zip/detail/file_writer.h"

#include <algorithm>

namespace platform::zip {

namespace {

// The stored blocks of a deflated jar are 16 KiB each: copied together, they
// cost one call where they would cost one each.
constexpr std::size_t most_gathered = 2 << 20;

std::size_t total_size(EntryReader::Pieces pieces) {
    std::size_t total = 0;
    for (const std::string_view piece : pieces)
        total += piece.size();
    return total;
}

base::Result<void, base::SystemProblem> write_one(base::ReplacingFile& file,
                                                  std::string_view bytes) {
    return file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

} // namespace

base::Result<void, base::SystemProblem>
write_pieces(base::ReplacingFile& file, EntryReader::Pieces pieces, GrowingBuffer& gathered) {
    const std::size_t total = total_size(pieces);
    if (pieces.size() > 1 && total <= most_gathered) {
        char* const buffer = gathered.reserve(total);
        char* end = buffer;
        for (const std::string_view piece : pieces)
            end = std::copy(piece.begin(), piece.end(), end);
        return write_one(file, std::string_view(buffer, total));
    }
    for (const std::string_view piece : pieces)
        if (auto written = write_one(file, piece); !written)
            return written;
    return {};
}

} // namespace platform::zip
