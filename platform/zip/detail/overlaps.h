#pragma once

#include "platform/zip/detail/central_directory.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace platform::zip {

// Two entries by index, the first in archive order first.
using EntryPair = std::pair<std::size_t, std::size_t>;

// Two entries whose local headers and data share bytes of the archive: each
// entry of a sound archive has bytes of its own, while the zip bombs that
// need no nesting point many entries at one block of compressed data.
// Entries are measured by what the directory records (the local header at
// its smallest, the name and the compressed data), so a local header with a
// larger extra field than that is no overlap.
std::optional<EntryPair> find_overlap(const CentralDirectory& directory);

} // namespace platform::zip
