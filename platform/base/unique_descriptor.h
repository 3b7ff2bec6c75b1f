#pragma once

#include <utility>

namespace platform::base {

// Closes a descriptor of the C runtime (close here, _close on Windows).
void close_descriptor(int descriptor) noexcept;

// The one owner of a file descriptor: closed when it goes, moved but never
// copied. Negative means none, as open() says.
class UniqueDescriptor {
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~UniqueDescriptor() { reset(); }

    UniqueDescriptor(UniqueDescriptor&& other) noexcept : descriptor_(other.release()) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

    int get() const { return descriptor_; }
    bool is_open() const { return descriptor_ >= 0; }
    explicit operator bool() const { return is_open(); }

    int release() { return std::exchange(descriptor_, -1); }
    void reset(int descriptor = -1) {
        if (is_open())
            close_descriptor(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};

} // namespace platform::base
