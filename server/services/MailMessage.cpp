/*
 * Builds the text of one plain-text mail: formatMessage stamps the current UTC time and a random
 * Message-ID, writes the header block and the body, and crlf turns every line ending into CRLF.
 */
#include "server/services/MailMessage.h"

#include "server/services/Crypto.h"

#include <chrono>
#include <ctime>

namespace zaz::server {
namespace {

// Every \n becomes \r\n and every \r is dropped, so "a\nb" and "a\r\nb" both give "a\r\nb" and a
// lone \r vanishes; the reserve only guesses one extra byte per 16.
std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// Takes what follows the last '@', so "x@y@host" gives "host"; an address without '@' falls back
// to localhost for the Message-ID.
std::string domainOf(const std::string& address) {
    const auto at = address.rfind('@');
    return at == std::string::npos ? std::string("localhost") : address.substr(at + 1);
}

} // namespace

std::string formatMessage(const Mail& mail, const std::string& fromAddress) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return crlf("From: ZazizeRU <" + fromAddress + ">\n" + "To: <" + mail.to + ">\n" +
                "Subject: " + mail.subject + "\n" + "Date: " + date + "\n" + "Message-ID: <" +
                crypto::randomToken(12) + "@" + domainOf(fromAddress) + ">\n" +
                "MIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=utf-8\n"
                "Content-Transfer-Encoding: 8bit\n\n" +
                mail.textBody);
}

} // namespace zaz::server
