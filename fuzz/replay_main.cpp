// Stands in for libFuzzer in builds made without it: feeds every file of the
// folders (or the files) named on the command line once to the fuzz target,
// so that the saved corpus is checked by the ordinary test run.

#include "fuzz/entry_point.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_named_by(const fs::path& argument) {
    if (!fs::is_directory(argument))
        return {argument};
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(argument))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // A fixed order makes a failing replay repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> contents_of(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& file : inputs_named_by(argv[i])) {
            // Printed first, so that the input that aborts is the last one named.
            std::cout << "Replaying " << file.string() << std::endl;
            const std::vector<std::uint8_t> input = contents_of(file);
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++replayed;
        }
    }
    std::cout << replayed << " inputs replayed" << std::endl;
    // An empty corpus would make the replay pass without checking anything.
    return replayed > 0 ? 0 : 1;
}
