/*
 * Appends the closing records field by field to one builder, so the order and width of the calls
 * are the file layout.
 */
#include "platform/zip/detail/end_records.h"

#include "platform/zip/detail/little_endian.h"
#include "platform/zip/detail/zip_format.h"

namespace platform::zip::format {

namespace {

// The ZIP64 end record counts its size from past that field itself.
constexpr std::uint64_t zip64_end_rest = zip64_end_size - 12;

} // namespace

std::string end_records(std::uint64_t count, std::uint64_t size, std::uint64_t at, bool zip64) {
    RecordBuilder end;
    if (zip64) {
        // The ZIP64 end record directly follows the directory: one at 1000 of 200 bytes puts it at
        // 1200, which the locator then stores.
        const std::uint64_t zip64_end_at = at + size;
        end.u32(zip64_end_signature)
            .u64(zip64_end_rest)
            .u16(version_zip64)
            .u16(version_zip64)
            .u32(0) // disk
            .u32(0) // disk of the directory
            .u64(count)
            .u64(count)
            .u64(size)
            .u64(at)
            .u32(zip64_locator_signature)
            .u32(0)
            .u64(zip64_end_at)
            .u32(1);
    }
    // Without zip64 the real values go into 16-bit and 32-bit fields, so the caller must choose
    // zip64 whenever one doesn't fit.
    end.u32(end_signature)
        .u16(0)
        .u16(0)
        .u16(zip64 ? in_zip64_count : count)
        .u16(zip64 ? in_zip64_count : count)
        .u32(zip64 ? in_zip64_field : size)
        .u32(zip64 ? in_zip64_field : at)
        .u16(0); // comment length
    return std::move(end).data();
}

} // namespace platform::zip::format
