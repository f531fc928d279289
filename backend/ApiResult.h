/*
 * Holds either a value or an ApiError in one object. Implicit constructors let a coroutine
 * co_return a value, an ApiError, a BackendError or a TransportError directly. The void
 * specialisation stores only an optional error.
 */
#pragma once

#include "backend/BackendError.h"

#include <optional>
#include <utility>
#include <variant>

// The outcome of a backend call: a value or the ApiError that stopped it.
template <typename T> class ApiResult {
public:
    // Implicit on purpose: `co_return text;` in a task of ApiResult<QString> builds a success.
    ApiResult(T value)
        : m_data(std::in_place_index<0>, std::move(value)) {}
    ApiResult(ApiError error)
        : m_data(std::in_place_index<1>, std::move(error)) {}
    // BackendError and TransportError are wrapped into an ApiError, so callers only ever see one
    // error type.
    ApiResult(BackendError error)
        : ApiResult(ApiError(std::move(error))) {}
    ApiResult(TransportError error)
        : ApiResult(ApiError(std::move(error))) {}

    // Index 0 is the value alternative, so ok() means a value is held.
    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Precondition: ok(). On an error std::get throws std::bad_variant_access.
    const T& value() const& { return std::get<0>(m_data); }
    T& value() & { return std::get<0>(m_data); }
    // The rvalue overload moves the value out, for example from a temporary result.
    T&& value() && { return std::get<0>(std::move(m_data)); }
    // Precondition: !ok().
    const ApiError& error() const { return std::get<1>(m_data); }

private:
    std::variant<T, ApiError> m_data;
};

template <> class ApiResult<void> {
public:
    // Default construction is success, which is why `ApiResult<void>{}` is returned for "done".
    ApiResult() = default;
    ApiResult(ApiError error)
        : m_error(std::move(error)) {}
    ApiResult(BackendError error)
        : m_error(ApiError(std::move(error))) {}
    ApiResult(TransportError error)
        : m_error(ApiError(std::move(error))) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    // Precondition: !ok(). The optional is dereferenced without a check.
    const ApiError& error() const { return *m_error; }

private:
    std::optional<ApiError> m_error;
};
