#pragma once

#include "server/services/MailDelivery.h"

#include <optional>
#include <string>

namespace zaz::server {

// Sends mail to an SMTP relay with libcurl: smtp:// (STARTTLS when the relay is not on this
// machine) or smtps:// (TLS from the start), certificates checked, the whole exchange bounded by
// a timeout.
class SmtpDelivery final : public MailDelivery {
public:
    struct Settings {
        std::string url; // smtp://[user:password@]host[:port] or smtps://...
        std::string user;
        std::string password;
        std::string fromAddress;
        int timeoutSeconds = 30;
    };

    // Nothing when the URL is not an smtp:// or smtps:// address with a host; error says why.
    static std::optional<SmtpDelivery> create(Settings settings, std::string& error);

    Result<std::string> deliver(const Mail& mail, const std::atomic<bool>& stopping) override;
    std::string destination() const override { return m_shownUrl; }

private:
    SmtpDelivery() = default;

    Settings m_settings;
    std::string m_shownUrl; // scheme://host:port, never the credentials
    bool m_loopback = false;
    bool m_implicitTls = false;
    bool m_hasCredentials = false;
};

} // namespace zaz::server
