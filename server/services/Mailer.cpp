/*
 * Writes each mail as a CRLF-ended .eml file into an outbox folder instead of sending it. send
 * builds the headers with a fixed sender, a UTC date and a random Message-ID. It converts line
 * endings with crlf, writes the file in a loop and reports success as a bool.
 */
#include "server/services/Mailer.h"

#include "server/services/Crypto.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zaz::server {
namespace {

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

} // namespace

Mailer::Mailer(std::string outboxDir)
    : m_outbox(std::move(outboxDir)) {}

bool Mailer::send(const std::string& to, const std::string& subject, const std::string& textBody) {
    std::error_code error;
    // The folder is created when missing on every call and then restricted to its owner with mode
    // 0700; failing to create it fails the send.
    std::filesystem::create_directories(m_outbox, error);
    if (error)
        return false;
    ::chmod(m_outbox.c_str(), 0700);

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    // The same random token serves as the Message-ID and as part of the file name.
    const std::string id = crypto::randomToken(12);

    // Addresses were validated (no line breaks), so the headers cannot be split.
    std::string message = "From: ZazizeRU <no-reply@zazizeru.localhost>\n"
                          "To: <" +
                          to +
                          ">\n"
                          "Subject: " +
                          subject + "\nDate: " + date + "\nMessage-ID: <" + id +
                          "@zazizeru.localhost>\n"
                          "MIME-Version: 1.0\n"
                          "Content-Type: text/plain; charset=utf-8\n"
                          "Content-Transfer-Encoding: 8bit\n\n" +
                          textBody;
    message = crlf(message);

    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Milliseconds since the epoch come first, so the files sort by creation time.
    const std::string path = m_outbox + "/" + std::to_string(millis) + "-" + id + ".eml";
    // O_EXCL makes open fail rather than overwrite a file of the same name; 0600 keeps the file
    // owner-only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    // write may take only part of the buffer, so this loops until every byte is out; on an error
    // or a zero-byte write the partial file is removed.
    while (written < message.size()) {
        const ssize_t n = ::write(fd, message.data() + written, message.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // A failing close still reports failure, though the file stays.
    return ::close(fd) == 0;
}

} // namespace zaz::server
