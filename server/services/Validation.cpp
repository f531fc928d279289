/*
 * Checks the shape of user-supplied text (email addresses, usernames, UTF-8), counts UTF-8 code
 * points and lowercases text. The functions are independent and share no state. isEmail splits the
 * address at its single '@', then checks the local part character by character and the domain
 * label by label.
 */
#include "server/services/Validation.h"

#include <cctype>

namespace zaz::server::validation {
namespace {

// The cast comes first because passing a negative char value to std::isalnum is undefined
// behavior.
bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isLocalChar(char c) {
    static constexpr std::string_view extra = "!#$%&'*+/=?^_`{|}~.-";
    return isAlnum(c) || extra.find(c) != std::string_view::npos;
}

} // namespace

bool isEmail(std::string_view text) {
    if (text.size() > 254)
        return false;
    const auto at = text.find('@');
    // Requires exactly one '@', at least one byte before it, and a local part of at most 64 bytes.
    if (at == std::string_view::npos || at == 0 || at > 64 ||
        text.find('@', at + 1) != std::string_view::npos)
        return false;
    const auto local = text.substr(0, at);
    const auto domain = text.substr(at + 1);
    for (char c : local) {
        if (!isLocalChar(c))
            return false;
    }
    // The local part cannot be empty here, because at is never 0, so front() and back() are valid.
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return false;

    std::size_t labels = 0;
    std::string_view lastLabel;
    std::size_t start = 0;
    // Using <= lets a trailing dot produce an empty final label, which is rejected. An empty
    // domain fails the same way on its first label.
    while (start <= domain.size()) {
        const auto dot = domain.find('.', start);
        const auto label =
            domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            if (!isAlnum(c) && c != '-')
                return false;
        }
        ++labels;
        lastLabel = label;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (labels < 2 || lastLabel.size() < 2)
        return false;
    for (char c : lastLabel) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool isUsername(std::string_view text) {
    if (text.size() < 3 || text.size() > 32)
        return false;
    for (char c : text) {
        if (!isAlnum(c) && c != '_' && c != '.' && c != '-')
            return false;
    }
    return true;
}

std::size_t utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Counts every byte that is not a continuation byte (10xxxxxx), so "é" (C3 A9) counts
        // once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned int codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must be inside the text; a
        // lone "\xC3" at the end fails.
        if (i + extra >= text.size())
            return false; // truncated sequence
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
        // surrogates.
        static constexpr unsigned int minimum[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < minimum[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace zaz::server::validation
