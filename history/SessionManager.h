#pragma once

#include "history/InterviewSession.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Keeps one JSON file per saved session in the user's data folder and publishes every readable
// one, newest first. The folder is read once, off the GUI thread; from then on every change
// updates the list in memory to what a reread of the folder would give, without rereading it.
// Each entry remembers the file it came from and every change acts on that file, so two files
// holding one id never touch each other. Failures never reach the caller: they are logged and
// the list stays as it was.
class SessionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<InterviewSession> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)

public:
    // Reads every session of a folder, or nothing when it cannot be listed; runs on a worker.
    using FolderReader = std::function<std::optional<QList<InterviewSession>>(const QString& directory)>;

    // All of them start reading the folder; `sessions` fills in when that is done.
    explicit SessionManager(QObject* parent = nullptr);
    // Uses the given folder instead of the per-user one (for tools and tests).
    explicit SessionManager(const QString& sessionsDirectory, QObject* parent = nullptr);
    // Reads the folder with `reader` (tests hold it back to act while loading).
    SessionManager(const QString& sessionsDirectory, FolderReader reader, QObject* parent = nullptr);

    // "<per-user data folder>/ZazizeRU/Sessions", or empty when the platform has no data folder.
    static QString defaultSessionsDirectory();

    QList<InterviewSession> sessions() const { return m_sessions; }
    QString sessionsDirectory() const { return m_sessionsDirectory; }
    // The folder is being read; changes made meanwhile are kept and win over what it finds.
    bool isLoading() const { return m_loading; }

    // Writes the record's own file: the one it was read from, else "<ID>.json".
    Q_INVOKABLE void saveSession(const InterviewSession& session);
    // Rereads the whole folder off the GUI thread.
    Q_INVOKABLE void loadSessions();
    Q_INVOKABLE void deleteSession(const InterviewSession& session);
    Q_INVOKABLE void clearAllSessions();
    // Renames the stored entry of the record's file (else the first entry with its id).
    Q_INVOKABLE void renameSession(const InterviewSession& session, const QString& newName);

signals:
    void sessionsChanged();
    void loadingChanged();

private:
    QCoro::Task<> load();
    // The record's file name inside the folder.
    static QString fileNameOf(const InterviewSession& session);
    // Writes the whole file or nothing; on success `stored` is the record as a reread gives it.
    // Returns the error description on failure.
    QString writeSessionFile(const InterviewSession& session, InterviewSession* stored) const;
    void putEntry(InterviewSession stored);
    void dropEntries(const QSet<QString>& fileNames);
    void setLoading(bool loading);

    QString m_sessionsDirectory;
    FolderReader m_reader;
    QList<InterviewSession> m_sessions;
    bool m_loading = false;
    int m_loadGeneration = 0;
    // Files written or removed while the folder is being read: the reader may have seen them
    // before or after the change, so the list in memory decides.
    QSet<QString> m_changedWhileLoading;
};
