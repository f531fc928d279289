/*
 * Delivers mail by writing it as a .eml file into an outbox folder. deliver creates the owner-only
 * folder, builds the message with formatMessage from the configured sender and writes it to a new,
 * uniquely named file. Its Result says where the mail went or why it failed.
 */
#include "server/services/OutboxDelivery.h"

#include "server/services/Crypto.h"
#include "server/services/MailMessage.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zaz::server {

OutboxDelivery::OutboxDelivery(std::string outboxDir, std::string fromAddress)
    : m_outbox(std::move(outboxDir))
    , m_from(std::move(fromAddress)) {}

std::string OutboxDelivery::destination() const {
    return "the outbox folder " + m_outbox;
}

Result<std::string> OutboxDelivery::deliver(const Mail& mail, const std::atomic<bool>&) {
    const auto fail = [](const std::string& why) { return Failure{Failure::Kind::Upstream, why}; };
    std::error_code error;
    std::filesystem::create_directories(m_outbox, error);
    if (error)
        return fail("cannot create " + m_outbox + ": " + error.message());
    ::chmod(m_outbox.c_str(), 0700);

    const std::string message = formatMessage(mail, m_from);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Milliseconds since the epoch, then a fresh random token, so names sort by time and two mails
    // in one millisecond still differ; this token is separate from the Message-ID's.
    const std::string path = m_outbox + "/" + std::to_string(millis) + "-" + crypto::randomToken(12) + ".eml";
    // O_EXCL refuses an existing name rather than overwrite it; 0600 keeps the file owner-only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("cannot write into " + m_outbox);
    std::size_t written = 0;
    // Loops over partial writes; on an error the incomplete file is unlinked, so the outbox keeps
    // no half-written mail.
    while (written < message.size()) {
        const ssize_t n = ::write(fd, message.data() + written, message.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return fail("cannot write into " + m_outbox);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return fail("cannot write into " + m_outbox);
    // MailQueue logs this text after the mail's purpose.
    return "written to " + path;
}

} // namespace zaz::server
