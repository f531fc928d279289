#include "history/SessionManager.h"

#include "history/HistoryLog.h"
#include "history/SessionFolder.h"
#include "history/SessionJson.h"
#include "history/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace {

// Newest first; equal times fall back to the id and the file name so the order does not depend
// on the folder.
bool newerFirst(const InterviewSession& a, const InterviewSession& b) {
    if (a.timestamp != b.timestamp)
        return a.timestamp > b.timestamp;
    if (a.id != b.id)
        return a.id < b.id;
    return a.fileName < b.fileName;
}

// Takes the source's copy of every text that reads back unchanged. The records an interview
// autosaves all hold the same questions and answers as its live conversation; sharing them keeps
// the list from holding one copy per save.
void shareTexts(InterviewSession& stored, const InterviewSession& source) {
    const auto share = [](QString& into, const QString& from) {
        if (into == from)
            into = from;
    };
    if (stored.sessionName && source.sessionName)
        share(*stored.sessionName, *source.sessionName);
    if (stored.contextUsed && source.contextUsed)
        share(*stored.contextUsed, *source.contextUsed);
    if (stored.modesUsed == source.modesUsed)
        stored.modesUsed = source.modesUsed;
    if (stored.conversationHistory.size() != source.conversationHistory.size())
        return;
    for (qsizetype i = 0; i < stored.conversationHistory.size(); ++i) {
        QAPair& pair = stored.conversationHistory[i];
        const QAPair& from = source.conversationHistory.at(i);
        share(pair.question, from.question);
        share(pair.answer, from.answer);
        share(pair.mode, from.mode);
    }
}

} // namespace

SessionManager::SessionManager(QObject* parent)
    : SessionManager(defaultSessionsDirectory(), parent) {}

SessionManager::SessionManager(const QString& sessionsDirectory, QObject* parent)
    : SessionManager(sessionsDirectory, &SessionFolder::readAll, parent) {}

SessionManager::SessionManager(const QString& sessionsDirectory, FolderReader reader, QObject* parent)
    : QObject(parent)
    , m_sessionsDirectory(sessionsDirectory)
    , m_reader(std::move(reader)) {
    if (!m_sessionsDirectory.isEmpty())
        QDir().mkpath(m_sessionsDirectory); // a failure shows up as an empty list
    loadSessions();
}

QString SessionManager::defaultSessionsDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/ZazizeRU/Sessions");
}

QString SessionManager::fileNameOf(const InterviewSession& session) {
    // Only a name the store gave out is trusted; anything else falls back to the id.
    if (SessionFolder::isPlainSessionFileName(session.fileName))
        return session.fileName;
    return SessionFolder::fileNameFor(session.id);
}

QString SessionManager::writeSessionFile(const InterviewSession& session, InterviewSession* stored) const {
    if (m_sessionsDirectory.isEmpty())
        return QStringLiteral("the sessions folder is unknown");
    const auto bytes = SessionJson::encode(session);
    if (!bytes)
        return bytes.error();
    // What a reread would find: the same bytes decoded (whole seconds, normalised texts).
    auto reread = SessionJson::decode(bytes.value());
    if (!reread)
        return reread.error();

    // The folder may have been removed while running; bring it back rather than lose the save.
    QDir().mkpath(m_sessionsDirectory);
    const QString fileName = fileNameOf(session);
    const QString error = WholeFile::write(m_sessionsDirectory + QLatin1Char('/') + fileName, bytes.value());
    if (!error.isEmpty())
        return error;
    *stored = std::move(reread.value());
    shareTexts(*stored, session);
    stored->fileName = fileName;
    return {};
}

void SessionManager::putEntry(InterviewSession stored) {
    if (m_loading)
        m_changedWhileLoading.insert(stored.fileName);
    m_sessions.removeIf([&](const InterviewSession& s) { return s.fileName == stored.fileName; });
    const auto at = std::upper_bound(m_sessions.begin(), m_sessions.end(), stored, newerFirst);
    m_sessions.insert(at, std::move(stored));
    emit sessionsChanged();
}

void SessionManager::dropEntries(const QSet<QString>& fileNames) {
    if (fileNames.isEmpty())
        return;
    if (m_loading)
        m_changedWhileLoading.unite(fileNames);
    m_sessions.removeIf([&](const InterviewSession& s) { return fileNames.contains(s.fileName); });
    emit sessionsChanged();
}

void SessionManager::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void SessionManager::saveSession(const InterviewSession& session) {
    InterviewSession stored;
    const QString error = writeSessionFile(session, &stored);
    if (!error.isEmpty()) {
        qCWarning(lcHistory).noquote() << QStringLiteral("❌ Failed to save session: ") + error;
        return;
    }
    // Concatenated, not arg(): a user's session name may itself contain "%1".
    qCInfo(lcHistory).noquote() << QStringLiteral("💾 Session saved: ") + session.displayName() +
                                       QStringLiteral(" (") + QString::number(session.questionCount) +
                                       QStringLiteral(" questions)");
    putEntry(std::move(stored));
}

void SessionManager::loadSessions() {
    load();
}

QCoro::Task<> SessionManager::load() {
    const int generation = ++m_loadGeneration;
    m_changedWhileLoading.clear();
    setLoading(true);

    const QPointer<SessionManager> self(this);
    std::optional<QList<InterviewSession>> found = co_await QtConcurrent::run(m_reader, m_sessionsDirectory);
    if (!self || generation != m_loadGeneration)
        co_return; // gone, or a newer reread is on its way

    QList<InterviewSession> sessions = found.value_or(QList<InterviewSession>());
    sessions.removeIf([&](const InterviewSession& s) { return m_changedWhileLoading.contains(s.fileName); });
    for (const InterviewSession& s : std::as_const(m_sessions)) {
        if (m_changedWhileLoading.contains(s.fileName))
            sessions.append(s);
    }
    std::sort(sessions.begin(), sessions.end(), newerFirst);
    m_sessions = std::move(sessions);
    m_changedWhileLoading.clear();
    // A folder that cannot be listed is not reported: it shows as an empty history.
    if (found)
        qCInfo(lcHistory).noquote() << QStringLiteral("📂 Loaded %1 sessions").arg(m_sessions.size());
    setLoading(false);
    emit sessionsChanged();
}

void SessionManager::deleteSession(const InterviewSession& session) {
    if (m_sessionsDirectory.isEmpty()) {
        qCWarning(lcHistory).noquote()
            << QStringLiteral("❌ Failed to delete session: the sessions folder is unknown");
        return;
    }
    const QString fileName = fileNameOf(session);
    QFile file(m_sessionsDirectory + QLatin1Char('/') + fileName);
    if (!file.remove()) {
        qCWarning(lcHistory).noquote() << QStringLiteral("❌ Failed to delete session: ") + file.errorString();
        return;
    }
    qCInfo(lcHistory).noquote() << QStringLiteral("🗑️ Session deleted: ") + session.displayName();
    dropEntries({fileName});
}

void SessionManager::clearAllSessions() {
    QString error;
    const auto names = SessionFolder::listFiles(m_sessionsDirectory, &error);
    if (!names) {
        qCWarning(lcHistory).noquote() << QStringLiteral("❌ Failed to clear all sessions: ") + error;
        return;
    }
    QSet<QString> removed;
    for (const QString& name : *names) {
        if (!SessionFolder::isSessionFileName(name))
            continue;
        QFile file(m_sessionsDirectory + QLatin1Char('/') + name);
        if (!file.remove()) {
            qCWarning(lcHistory).noquote()
                << QStringLiteral("❌ Failed to clear all sessions: ") + file.errorString();
            // What is gone is gone: the list follows the folder.
            dropEntries(removed);
            return;
        }
        removed.insert(name);
    }
    qCInfo(lcHistory).noquote()
        << QStringLiteral("🗑️ All sessions cleared (%1 files deleted)").arg(removed.size());
    dropEntries(removed);
}

void SessionManager::renameSession(const InterviewSession& session, const QString& newName) {
    const bool byFile = !session.fileName.isEmpty();
    const auto stored = std::find_if(m_sessions.cbegin(), m_sessions.cend(), [&](const InterviewSession& s) {
        return byFile ? s.fileName == session.fileName : s.id == session.id;
    });
    if (stored == m_sessions.cend())
        return;

    InterviewSession renamed = *stored;
    renamed.sessionName = newName; // kept exactly as typed; an empty name brings back the default
    InterviewSession written;
    const QString error = writeSessionFile(renamed, &written);
    if (!error.isEmpty()) {
        qCWarning(lcHistory).noquote() << QStringLiteral("❌ Failed to rename session: ") + error;
        return;
    }
    qCInfo(lcHistory).noquote() << QStringLiteral("✏️ Session renamed to: ") + newName;
    putEntry(std::move(written));
}
