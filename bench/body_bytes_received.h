#pragma once

#include <cstdint>

// Body bytes that libcurl delivered over every transfer of this process so far:
// what the product code read, though it keeps that number to itself.
std::int64_t body_bytes_received();
