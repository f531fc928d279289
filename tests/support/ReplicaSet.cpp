/*
 * Starts server replicas one at a time, each with the shared database URL, signing secret and
 * environment values, and keeps them in start order.
 */
#include "tests/support/ReplicaSet.h"

namespace zaz::test {

ReplicaSet::ReplicaSet(QString program, QString databaseUrl, QString signingSecret)
    : m_program(std::move(program))
    , m_databaseUrl(std::move(databaseUrl))
    , m_secret(std::move(signingSecret)) {}

// Stops at the first failure; replicas already started stay in the set. Environment values are
// applied after ZAZ_JWT_SECRET, so one with that name replaces the secret.
bool ReplicaSet::start(int count, const QStringList& arguments) {
    for (int i = 0; i < count; ++i) {
        auto replica = std::make_unique<ServerProcess>(m_program);
        replica->setArguments(
            QStringList{QStringLiteral("--database"), m_databaseUrl, QStringLiteral("--behind-proxy")} +
            arguments);
        replica->setEnvironmentValue(QStringLiteral("ZAZ_JWT_SECRET"), m_secret);
        for (const QString& name : m_environment.keys())
            replica->setEnvironmentValue(name, m_environment.value(name));
        if (!replica->start()) {
            m_error = QStringLiteral("a replica did not start:\n") + QString::fromUtf8(replica->log());
            return false;
        }
        m_replicas.push_back(std::move(replica));
    }
    return true;
}

QStringList ReplicaSet::addresses() const {
    QStringList out;
    for (const auto& replica : m_replicas)
        out << QStringLiteral("127.0.0.1:%1").arg(replica->port());
    return out;
}

} // namespace zaz::test
