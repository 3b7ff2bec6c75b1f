#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The ZIP format's numbers are little-endian: read from a block of bytes by
// the directory reader and the entry reader, written into records by the
// one-entry archive and the writer.
namespace platform::zip::format {

// The first bytes.size() bytes (8 at most), least significant first.
inline std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t byte = bytes.size(); byte-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[byte]);
    return value;
}

// Fields read forward from a block of bytes; reading past its end gives
// zeros and marks the reader short.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t number(std::size_t width) { return little_endian(take(width)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

    std::string_view take(std::size_t count) {
        if (count > left()) {
            short_ = true;
            at_ = bytes_.size();
            return {};
        }
        const std::string_view taken = bytes_.substr(at_, count);
        at_ += count;
        return taken;
    }

    std::size_t left() const { return bytes_.size() - at_; }
    bool is_short() const { return short_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

// Fields appended to a record, each call after the previous one.
class RecordBuilder {
public:
    RecordBuilder& u16(std::uint64_t value) { return number(value, 2); }
    RecordBuilder& u32(std::uint64_t value) { return number(value, 4); }
    RecordBuilder& u64(std::uint64_t value) { return number(value, 8); }
    RecordBuilder& bytes(std::string_view data) {
        bytes_.append(data);
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    const std::string& data() const& { return bytes_; }
    std::string data() && { return std::move(bytes_); }

private:
    RecordBuilder& number(std::uint64_t value, int width) {
        for (int byte = 0; byte < width; ++byte)
            bytes_.push_back(static_cast<char>((value >> (8 * byte)) & 0xFF));
        return *this;
    }

    std::string bytes_;
};

} // namespace platform::zip::format
