#pragma once

#include "platform/base/operation_error.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::base {

// What a fallible step gives back: its value, or the error that stopped it (a
// Failure, or a SystemProblem for the steps that only know what the system
// said). A caller cannot drop it unread ([[nodiscard]]); only the jobs turn a
// Failure into the OperationError their thread's boundary catches
// (value_or_throw).
template <typename T, typename E = Failure> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    T value_or_throw() && requires std::is_same_v<E, Failure> {
        if (!has_value())
            throw OperationError(std::move(*this).error());
        return std::move(*this).value();
    }

private:
    std::variant<T, E> state_;
};

template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool has_value() const { return !error_; }
    explicit operator bool() const { return has_value(); }

    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

    void value_or_throw() && requires std::is_same_v<E, Failure> {
        if (error_)
            throw OperationError(std::move(*error_));
    }

private:
    std::optional<E> error_;
};

} // namespace platform::base
