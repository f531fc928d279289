#pragma once

#include "server/services/Failure.h"
#include "server/services/Mailer.h"

#include <atomic>
#include <string>

namespace zaz::server {

// One way mail leaves the service. deliver() may take long; it runs on the mail queue's thread.
class MailDelivery {
public:
    virtual ~MailDelivery() = default;
    // Where the mail went, for the log; stopping set to true asks a delivery under way to give up.
    virtual Result<std::string> deliver(const Mail& mail, const std::atomic<bool>& stopping) = 0;
    // Where mail goes, for the start-up log line.
    virtual std::string destination() const = 0;
};

} // namespace zaz::server
