#pragma once

#include "tests/support/ServerProcess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace zaz::test {

// zazizeru-server replicas sharing one PostgreSQL database and one signing key, each on a free
// loopback port and a data folder of its own, as behind a load balancer.
class ReplicaSet {
public:
    ReplicaSet(QString program, QString databaseUrl, QString signingSecret);

    // Starts `count` more with these extra arguments; false (with the log of the one that failed)
    // when one did not come up.
    bool start(int count, const QStringList& arguments = {});
    // Set in the environment of those started from now on.
    void setEnvironmentValue(const QString& name, const QString& value) { m_environment.insert(name, value); }
    ServerProcess& replica(int index) { return *m_replicas.at(static_cast<std::size_t>(index)); }
    // HOST:PORT of each, for the balancer.
    QStringList addresses() const;
    QString error() const { return m_error; }

private:
    QString m_program;
    QString m_databaseUrl;
    QString m_secret;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<ServerProcess>> m_replicas;
    QString m_error;
};

} // namespace zaz::test
