#pragma once

#include "server/services/MailDelivery.h"

#include <string>

namespace zaz::server {

// Writes each mail as an .eml file (owner-only) into an outbox folder, for a relay or a person to
// pick up.
class OutboxDelivery final : public MailDelivery {
public:
    OutboxDelivery(std::string outboxDir, std::string fromAddress);

    Result<std::string> deliver(const Mail& mail, const std::atomic<bool>& stopping) override;
    std::string destination() const override;

private:
    std::string m_outbox;
    std::string m_from;
};

} // namespace zaz::server
