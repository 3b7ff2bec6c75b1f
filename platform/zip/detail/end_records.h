#pragma once

#include <cstdint>
#include <string>

namespace platform::zip::format {

// What follows a central directory of `count` records and `size` bytes that
// starts at `at`: with zip64, the ZIP64 end record and its locator, then the
// classic end record, whose fields then send readers to the ZIP64 one.
std::string end_records(std::uint64_t count, std::uint64_t size, std::uint64_t at, bool zip64);

} // namespace platform::zip::format
