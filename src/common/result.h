// A small value-or-error type shaped like std::expected (which needs C++23).
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace quorvel {

template <typename T, typename E = AppError>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit
    // Lets `return some_string;` build a Result<std::string> and similar conversions.
    template <typename U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, E> && !std::is_constructible_v<E, U&&>)
        Result(U&& value)
        : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, E> v_;
};

// Result<void>: success carries nothing.
template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

  private:
    std::optional<E> error_;
};

}  // namespace quorvel

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY(auto x, expr): evaluates a Result, returns its error from the enclosing
// function on failure, else binds the value to the declaration on the left.
#define QV_TRY(decl, expr) QV_TRY_IMPL(QV_CONCAT(qv_result_, __LINE__), decl, expr)
#define QV_TRY_IMPL(tmp, decl, expr)                     \
    auto tmp = (expr);                                   \
    if (!tmp.has_value()) return std::move(tmp).error(); \
    decl = std::move(tmp).value()

// QV_CHECK(expr): for Result<void> (or any Result whose value is not needed).
#define QV_CHECK(expr)                                                     \
    do {                                                                   \
        auto qv_checked = (expr);                                          \
        if (!qv_checked.has_value()) return std::move(qv_checked).error(); \
    } while (0)
