#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>
#include <variant>

class AuthManager;
class BackendAPIClient;

// Which service the program talks to and how that service is doing. The address comes from the
// command line (--backend), else ZAZ_BACKEND_URL, else the "Server" setting, else the address the
// program was built with; only the last two can be changed from the program itself. The health
// of the service is asked for at start and after every change of address, and again every 30 s
// while it reports no language model, so the main view can say so until one is there.
class BackendConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
    Q_PROPERTY(QString serverSetting READ serverSetting NOTIFY urlChanged)
    Q_PROPERTY(QString builtInUrl READ builtInUrl CONSTANT)
    Q_PROPERTY(bool isEditable READ isEditable CONSTANT)
    // Why the address cannot be changed here ("Set by --backend"), empty when it can.
    Q_PROPERTY(QString lockedReason READ lockedReason CONSTANT)
    Q_PROPERTY(Health health READ health NOTIFY healthChanged)
    Q_PROPERTY(bool modelMissing READ modelMissing NOTIFY healthChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY healthChanged)
    Q_PROPERTY(QString modelMissingText READ modelMissingText CONSTANT)

public:
    enum class Source { CommandLine, Environment, Setting, BuiltIn };
    Q_ENUM(Source)
    enum class Health { Unknown, Healthy, Unreachable };
    Q_ENUM(Health)

    struct Choice {
        QString url;
        Source source = Source::BuiltIn;
    };

    static inline const QString kSettingKey = QStringLiteral("serverUrl");
    static constexpr int kModelRecheckMs = 30000;

    // Picks the address by precedence. A malformed address given on the command line or in the
    // environment is an error (naming where it came from); a malformed stored setting is skipped.
    static std::variant<Choice, QString> choose(const std::optional<QString>& commandLine,
                                                const std::optional<QString>& environment,
                                                const QString& builtIn);

    BackendConnection(BackendAPIClient* client, Choice choice, QString builtInUrl, QObject* parent = nullptr);

    // A login belongs to one service: changing the address signs out first.
    void setAuthManager(AuthManager* auth);

    QString url() const;
    QString serverSetting() const;
    QString builtInUrl() const { return m_builtInUrl; }
    Source source() const { return m_source; }
    bool isEditable() const { return m_source == Source::Setting || m_source == Source::BuiltIn; }
    QString lockedReason() const;
    Health health() const { return m_health; }
    bool modelMissing() const {
        return m_health == Health::Healthy && m_modelStatus == QLatin1String("none");
    }
    QString modelName() const { return m_modelName; }
    // The main view's line while the service has no language model.
    QString modelMissingText() const;

    // Stores and uses another address (empty: the built-in one again). Returns why it was not
    // taken, or nothing when it was.
    Q_INVOKABLE QString setServer(const QString& text);
    Q_INVOKABLE void checkHealth();

signals:
    void urlChanged();
    void healthChanged();

private:
    QCoro::Task<> runHealthCheck();
    void setHealth(Health health, const QString& modelStatus, const QString& modelName);

    QPointer<BackendAPIClient> m_client;
    QPointer<AuthManager> m_auth;
    Source m_source;
    QString m_builtInUrl;
    Health m_health = Health::Unknown;
    QString m_modelStatus;
    QString m_modelName;
    QString m_reportedModelStatus;
    int m_healthRound = 0;
    QTimer m_modelRecheck;
};
