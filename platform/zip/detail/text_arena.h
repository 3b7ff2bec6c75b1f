#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::zip {

// Texts kept side by side in large blocks that never move, so that views of
// them stay valid while more are added: one allocation per block rather than
// one per text.
class TextArena {
public:
    std::string_view keep(std::string_view text) {
        if (blocks_.empty() || text.size() > block_size - used_) {
            blocks_.push_back(
                std::make_unique_for_overwrite<char[]>(std::max(block_size, text.size())));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t block_size = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = block_size;
};

} // namespace platform::zip
