#pragma once

#include <cstddef>
#include <cstdint>

// The fixed numbers of the ZIP format that the reader, the one-entry archive
// made for libzip and the writer all use.
namespace platform::zip::format {

inline constexpr std::uint32_t local_signature = 0x04034b50;
inline constexpr std::uint32_t central_signature = 0x02014b50;
inline constexpr std::uint32_t end_signature = 0x06054b50;
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;

// The local header before its name and extra field.
inline constexpr std::size_t local_header_size = 30;

inline constexpr std::uint16_t zip64_extra = 0x0001;
inline constexpr std::uint16_t utf8_flag = 1 << 11;
inline constexpr std::uint16_t stored = 0, deflated = 8;
// The version needed to read ZIP64 records.
inline constexpr std::uint16_t version_zip64 = 45;

} // namespace platform::zip::format
