#pragma once

#include "history/InterviewSession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

// Keeps one JSON file per saved session in the user's data folder and publishes every readable
// one, newest first. Failures never reach the caller: they are logged and the list stays as it
// was; after every successful change the list is reread from disk.
class SessionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<InterviewSession> sessions READ sessions NOTIFY sessionsChanged)

public:
    explicit SessionManager(QObject* parent = nullptr);
    // Uses the given folder instead of the per-user one (for tools and tests).
    explicit SessionManager(const QString& sessionsDirectory, QObject* parent = nullptr);

    // "<per-user data folder>/ZazizeRU/Sessions", or empty when the platform has no data folder.
    static QString defaultSessionsDirectory();

    QList<InterviewSession> sessions() const { return m_sessions; }
    QString sessionsDirectory() const { return m_sessionsDirectory; }

    Q_INVOKABLE void saveSession(const InterviewSession& session);
    Q_INVOKABLE void loadSessions();
    Q_INVOKABLE void deleteSession(const InterviewSession& session);
    Q_INVOKABLE void clearAllSessions();
    Q_INVOKABLE void renameSession(const InterviewSession& session, const QString& newName);

signals:
    void sessionsChanged();

private:
    QString filePath(const QUuid& id) const;
    // Writes the whole file or nothing; returns the error description on failure.
    QString writeSessionFile(const InterviewSession& session) const;

    QString m_sessionsDirectory;
    QList<InterviewSession> m_sessions;
};
