#pragma once

#include <string>

namespace zaz::server {

// Delivers mail by writing .eml files into an outbox folder, for a relay or a person to pick up.
class Mailer {
public:
    explicit Mailer(std::string outboxDir);

    // Returns false when the file could not be written.
    bool send(const std::string& to, const std::string& subject, const std::string& textBody);

private:
    std::string m_outbox;
};

} // namespace zaz::server
