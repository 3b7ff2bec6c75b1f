#include "platform/zip/detail/file_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/uio.h>

namespace platform::zip {

// As ReplacingFile::write, straight on the file's descriptor: a disk that
// fills up part-way first shows as a short write, and writing the rest is
// what brings out the reason.
base::Result<void, base::SystemProblem>
write_pieces(base::ReplacingFile& file, EntryReader::Pieces pieces, GrowingBuffer& /*gathered*/) {
    const int descriptor = file.file().handle();
    std::array<iovec, 64> vectors;
    std::size_t next = 0;
    std::size_t skipped = 0; // the bytes of pieces[next] written already
    for (;;) {
        while (next < pieces.size() && pieces[next].size() == skipped) {
            ++next;
            skipped = 0;
        }
        if (next == pieces.size())
            return {};
        const std::size_t count = std::min(vectors.size(), pieces.size() - next);
        for (std::size_t piece = 0; piece < count; ++piece) {
            const std::string_view bytes = pieces[next + piece].substr(piece == 0 ? skipped : 0);
            vectors[piece] = {const_cast<char*>(bytes.data()), bytes.size()};
        }
        const ssize_t written = ::writev(descriptor, vectors.data(), static_cast<int>(count));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return base::last_system_problem();
        for (auto left = static_cast<std::size_t>(written); left > 0;) {
            const std::size_t taken = std::min(left, pieces[next].size() - skipped);
            skipped += taken;
            left -= taken;
            if (skipped == pieces[next].size()) {
                ++next;
                skipped = 0;
            }
        }
    }
}

} // namespace platform::zip
