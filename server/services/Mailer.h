#pragma once

#include <string>

namespace zaz::server {

struct Mail {
    std::string to;
    std::string subject;
    std::string textBody;
    // What the mail is, for log lines ("password reset mail for user 5"); never an address.
    std::string purpose;
};

// Takes mail for delivery. send() never waits for the delivery itself.
class Mailer {
public:
    virtual ~Mailer() = default;
    virtual void send(Mail mail) = 0;
};

} // namespace zaz::server
