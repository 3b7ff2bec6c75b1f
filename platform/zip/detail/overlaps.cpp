#include "platform/zip/detail/overlaps.h"

#include "platform/zip/detail/zip_format.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace platform::zip {

namespace {

using namespace format;

// Saturated: a size recorded near 2^64 reaches the end of any file.
std::uint64_t end_of(const DirectoryRecord& record) {
    const std::uint64_t data_at =
        record.local_header_offset + local_header_size + record.stored_name_length;
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return record.compressed_size > largest - data_at ? largest : data_at + record.compressed_size;
}

} // namespace

std::optional<EntryPair> find_overlap(const CentralDirectory& directory) {
    const std::vector<DirectoryRecord>& records = directory.records;
    std::vector<std::size_t> by_offset(records.size());
    std::iota(by_offset.begin(), by_offset.end(), std::size_t{0});
    std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::size_t left, std::size_t right) {
        return records[left].local_header_offset < records[right].local_header_offset;
    });
    // The entry reaching furthest so far: a later one starting before its
    // end shares its bytes, whichever entry lies between.
    std::size_t furthest = 0;
    for (std::size_t position = 0; position < by_offset.size(); ++position) {
        const std::size_t index = by_offset[position];
        if (position > 0 && records[index].local_header_offset < end_of(records[furthest]))
            return std::minmax(furthest, index);
        if (position == 0 || end_of(records[index]) > end_of(records[furthest]))
            furthest = index;
    }
    return std::nullopt;
}

} // namespace platform::zip
