/*
 * Guards nlohmann parsing with a bracket-depth scan, so text nested too deeply is refused before
 * any value is built.
 */
#include "server/services/JsonText.h"

namespace zaz::server::json {

bool nestedWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Inside a string a backslash hides the next character, so an escaped quote does not end
        // it and brackets in strings add no depth.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 1, "[[1]]" fails at the second '['.
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

nlohmann::json parse(std::string_view text) {
    if (!nestedWithin(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace zaz::server::json
