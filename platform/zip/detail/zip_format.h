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
// The classic end record before its comment, the ZIP64 end record without
// extensible data, and the locator that points at it.
inline constexpr std::size_t end_size = 22;
inline constexpr std::size_t zip64_end_size = 56;
inline constexpr std::size_t zip64_locator_size = 20;

// What a 32-bit field, or a 16-bit count, holds when its value stands in a
// ZIP64 record instead.
inline constexpr std::uint32_t in_zip64_field = 0xFFFFFFFF;
inline constexpr std::uint16_t in_zip64_count = 0xFFFF;

inline constexpr std::uint16_t zip64_extra = 0x0001;
inline constexpr std::uint16_t encrypted_flag = 1;
inline constexpr std::uint16_t utf8_flag = 1 << 11;
inline constexpr std::uint16_t stored = 0, deflated = 8;
// The version needed to read ZIP64 records.
inline constexpr std::uint16_t version_zip64 = 45;

} // namespace platform::zip::format
