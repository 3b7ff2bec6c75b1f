// Archives come from whoever made them: whatever their bytes, reading the
// directory ends without a crash and reads a bounded multiple of the file
// whatever end records its tail holds, every name lies inside the names read,
// every entry's size fits a signed count and its data lies inside the file,
// and the overlap check finds two entries sharing bytes exactly when some do.

#include "platform/zip/detail/central_directory.h"
#include "fuzz/fuzz_support.h"
#include "platform/zip/detail/overlaps.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace platform;

namespace {

// The bytes an entry's local header and data take, as the check counts them.
struct Span {
    std::uint64_t begin;
    std::uint64_t end;
};

Span span_of(const zip::DirectoryRecord& record) {
    const std::uint64_t data_at = record.local_header_offset + 30 + record.stored_name_length;
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return {record.local_header_offset, record.compressed_size > largest - data_at
                                            ? largest
                                            : data_at + record.compressed_size};
}

bool share_bytes(const zip::DirectoryRecord& left, const zip::DirectoryRecord& right) {
    const Span a = span_of(left), b = span_of(right);
    return a.begin < b.end && b.begin < a.end;
}

// Every pair, the slow way that cannot miss one.
bool any_pair_shares_bytes(const std::vector<zip::DirectoryRecord>& records) {
    for (std::size_t left = 0; left < records.size(); ++left)
        for (std::size_t right = left + 1; right < records.size(); ++right)
            if (share_bytes(records[left], records[right]))
                return true;
    return false;
}

// Counts the bytes it gives in `given`.
zip::ByteSource memory_source(const std::uint8_t* data, std::size_t size, std::uint64_t& given) {
    return {
        size,
        [data, size, &given](std::uint64_t offset, char* into, std::size_t asked) -> std::int64_t {
            if (offset >= size)
                return 0;
            const std::size_t count = std::min<std::uint64_t>(asked, size - offset);
            std::memcpy(into, data + offset, count);
            given += count;
            return static_cast<std::int64_t>(count);
        }};
}

// The directories tried may together be read a few times over, never once
// for each of the thousands of end records a tail can hold; the rest is the
// tail and a few bytes for each of those records.
bool read_a_bounded_multiple(std::uint64_t given, std::size_t size) {
    return given <= 3 * std::uint64_t{size} + (1 << 20);
}

bool sizes_can_be_true(const zip::DirectoryRecord& record, std::size_t size) {
    const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    return record.size <= largest && record.compressed_size <= largest &&
           span_of(record).end <= size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t given = 0;
    const base::Result<zip::CentralDirectory> directory =
        zip::read_central_directory(memory_source(data, size, given), QStringLiteral("fuzz.zip"));
    fuzz::require(read_a_bounded_multiple(given, size),
                  "reading the directory reads a bounded multiple of the file",
                  QStringLiteral("%1 bytes read of %2").arg(given).arg(size));
    if (!directory)
        return 0;
    const QString subject = QStringLiteral("%1 entries").arg(directory->records.size());
    for (const zip::DirectoryRecord& record : directory->records) {
        fuzz::require(std::uint64_t{record.name_at} + record.name_length <= directory->names.size(),
                      "every name lies inside the names read", subject);
        fuzz::require(sizes_can_be_true(record, size),
                      "every size fits a signed count and its data lies inside the file", subject);
    }
    const std::optional<zip::EntryPair> overlap = zip::find_overlap(*directory);
    if (overlap)
        fuzz::require(overlap->first < overlap->second &&
                          share_bytes(directory->records[overlap->first],
                                      directory->records[overlap->second]),
                      "the entries named share bytes", subject);
    if (directory->records.size() <= 500)
        fuzz::require(overlap.has_value() == any_pair_shares_bytes(directory->records),
                      "an overlap is found exactly when there is one", subject);
    return 0;
}
