#include "platform/zip/detail/file_writer.h"

namespace platform::zip {

// Windows writes through its cache one buffer at a time.
base::SystemProblem write_pieces(base::ReplacingFile& file, EntryReader::Pieces pieces) {
    for (const std::string_view piece : pieces)
        if (base::SystemProblem problem =
                file.write(piece.data(), static_cast<qint64>(piece.size()));
            problem.failed())
            return problem;
    return {};
}

} // namespace platform::zip
