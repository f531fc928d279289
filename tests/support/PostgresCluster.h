#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zaz::test {

// A private PostgreSQL server for tests: a cluster made by initdb in a temporary folder, serving
// on a free loopback port with password logins (scram-sha-256). PostgreSQL refuses to run as
// root, so under root it runs as the unprivileged test user. It can be stopped and started again
// on the same data; it is ended when the fixture goes away.
class PostgresCluster {
public:
    static inline const char* kUser = "zazizeru";

    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool isRunning() const { return m_server.state() == QProcess::Running; }
    // Why it is not running; says so when PostgreSQL is not installed.
    QString error() const { return m_error; }
    bool installed() const { return !m_binDir.isEmpty(); }
    QString password() const { return m_password; }
    quint16 port() const { return m_port; }

    // A new empty database; its URL (with the password in it), empty when it could not be made.
    QString createDatabase();
    // The URL of a database, with the password in it or without.
    QString url(const QString& database, bool withPassword = true) const;
    // Runs fixed statements on a database; false (with a warning) when they fail.
    bool execute(const QString& database, const QByteArray& sql) const;

    // A fast shutdown: open connections are ended. True once it has exited.
    bool stop();
    // Back up on the same data and port; true once it accepts connections.
    bool start();

private:
    bool waitUntilReady();

    QString m_binDir;
    QTemporaryDir m_dir;
    QString m_password;
    QList<QByteArray> m_asUser;
    quint16 m_port = 0;
    QProcess m_server;
    QString m_error;
    int m_databases = 0;
};

} // namespace zaz::test
