#include "server/services/RelayedText.h"

#include "server/services/Crypto.h"

#include <cctype>
#include <vector>

namespace zaz::server {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
// Shorter runs of Base64 could turn up in any text by chance.
constexpr std::size_t kShortestEncodedForm = 8;

void replaceAll(std::string& text, std::string_view needle) {
    if (needle.empty())
        return;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + kRedacted.size()))
        text.replace(at, needle.size(), kRedacted);
}

std::string percentEncoded(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

// The Base64 characters that depend on the secret alone, whatever stands before it: with 0, 1
// or 2 bytes in front, the encoding starts at a different place in its 3-byte groups.
std::vector<std::string> base64Forms(std::string_view secret) {
    std::vector<std::string> forms;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::string encoded = crypto::base64Encode(std::string(offset, '\0') + std::string(secret));
        const std::size_t first = (offset * 8 + 5) / 6;
        const std::size_t end = (offset + secret.size()) * 8 / 6;
        if (end < first + kShortestEncodedForm)
            continue;
        std::string standard = encoded.substr(first, end - first);
        std::string urlSafe = standard;
        for (char& c : urlSafe)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        forms.push_back(std::move(standard));
        forms.push_back(std::move(urlSafe));
    }
    return forms;
}

// The longest prefix of `text` of at most `maxBytes` bytes that does not split a UTF-8 sequence.
std::size_t cutPoint(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

std::string relayedText(std::string_view text, std::string_view secret, std::size_t maxBytes) {
    std::string out(text);
    if (!secret.empty()) {
        replaceAll(out, secret);
        replaceAll(out, percentEncoded(secret));
        for (const auto& form : base64Forms(secret))
            replaceAll(out, form);
    }
    if (out.size() > maxBytes) {
        out.resize(cutPoint(out, maxBytes));
        out += "...";
    }
    return out;
}

} // namespace zaz::server
