#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zaz::server::json {

// Deeper than this, JSON text is refused before anything recursive (copying, printing, freeing
// a value) could run out of stack on it. Our own client sends three levels at most.
constexpr std::size_t kMaxDepth = 64;

// True when no array or object in the text lies more than `limit` levels deep. One pass over
// the brackets outside strings; says nothing about whether the text is valid JSON.
bool nestedWithin(std::string_view text, std::size_t limit = kMaxDepth);

// The parsed value, or a discarded one when the text is not valid JSON or is nested too deep.
nlohmann::json parse(std::string_view text);

} // namespace zaz::server::json
