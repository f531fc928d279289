#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zaz::server {

// Why an operation did not succeed; the routes turn the kind into a status code.
struct Failure {
    enum class Kind {
        BadRequest,   // the input cannot be read at all
        Invalid,      // readable but breaks a rule
        Unauthorized, // credentials or token not accepted
        Conflict,     // already taken, or out of step
        NotFound,
        TooLarge,
        RateLimited,
        Unavailable, // an engine is not configured or cannot start
        Upstream,    // an engine or outside service failed
    };
    Kind kind;
    std::string detail;
};

// A value or the reason there is none.
template <typename T> class Result {
public:
    Result(T value)
        : m_data(std::move(value)) {}
    Result(Failure failure)
        : m_data(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_data); }
    const T& value() const { return std::get<T>(m_data); }
    T& value() { return std::get<T>(m_data); }
    const Failure& failure() const { return std::get<Failure>(m_data); }

private:
    std::variant<T, Failure> m_data;
};

struct Done {};

} // namespace zaz::server
