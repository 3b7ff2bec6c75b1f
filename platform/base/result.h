#pragma once

#include "platform/base/operation_error.h"

#include <optional>
#include <utility>
#include <variant>

namespace platform::base {

// What a fallible step gives back: its value, or the Failure that stopped it.
// A caller cannot drop it unread ([[nodiscard]]); only the jobs turn a failure
// into the OperationError their thread's boundary catches (value_or_throw).
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& error() const& { return std::get<1>(state_); }
    Failure&& error() && { return std::get<1>(std::move(state_)); }

    T value_or_throw() && {
        if (!has_value())
            throw OperationError(std::move(*this).error());
        return std::move(*this).value();
    }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool has_value() const { return !failure_; }
    explicit operator bool() const { return has_value(); }

    const Failure& error() const& { return *failure_; }
    Failure&& error() && { return std::move(*failure_); }

    void value_or_throw() && {
        if (failure_)
            throw OperationError(std::move(*failure_));
    }

private:
    std::optional<Failure> failure_;
};

} // namespace platform::base
