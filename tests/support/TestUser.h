#pragma once

#include <QByteArray>
#include <QList>
#include <pwd.h>

namespace zaz::test {

// Servers that refuse to run as root (sway, PostgreSQL) run as this unprivileged system user when
// the tests run as root, as CI does.
inline const char* const kTestUser = "zazizeru-tests";

// The user, created once per machine; null when it cannot be made.
const passwd* testUser();

// The start of a command line that runs the rest as `user`, ended with the test should it die.
QList<QByteArray> asTestUser(const passwd& user);

} // namespace zaz::test
