#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace zaz::test {

// Debian's gnome-keyring-daemon serving the Secret Service on the session bus of the process
// (start a SessionBusFixture first), with its keyrings in the process's data folder (an
// IsolatedHome) and an unlocked login keyring as the default collection. Ended when it goes away.
class SecretServiceFixture {
public:
    SecretServiceFixture();
    ~SecretServiceFixture();
    SecretServiceFixture(const SecretServiceFixture&) = delete;
    SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;

    bool isRunning() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // The secret of the item with exactly these attributes, read straight from the service;
    // nothing when there is no such item.
    std::optional<QByteArray> lookup(const QMap<QString, QString>& attributes) const;

private:
    QTemporaryDir m_runtimeDir;
    QProcess m_daemon;
    QString m_error;
};

} // namespace zaz::test
