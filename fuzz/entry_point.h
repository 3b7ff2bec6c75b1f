#pragma once

#include <cstddef>
#include <cstdint>

// The function that libFuzzer calls with each input, and that the corpus
// replay calls in builds without libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
