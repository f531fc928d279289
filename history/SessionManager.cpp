#include "history/SessionManager.h"

#include "history/HistoryLog.h"
#include "history/SessionJson.h"
#include "history/WholeFile.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

const QString kExtension = QStringLiteral("json");

// File names of the folder's entries that are not folders, or the reason the folder cannot be
// listed. std::filesystem is used because QDir cannot tell an unreadable folder from an empty one.
std::optional<QStringList> listFiles(const QString& directory, QString* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (directory.isEmpty()) {
        *error = QStringLiteral("the sessions folder is unknown");
        return std::nullopt;
    }
    fs::directory_iterator it(fs::path(QFile::encodeName(directory).toStdString()), ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return std::nullopt;
    }
    QStringList names;
    while (it != fs::directory_iterator()) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
        it.increment(ec);
        if (ec) {
            *error = QString::fromStdString(ec.message());
            return std::nullopt;
        }
    }
    return names;
}

bool isSessionFileName(const QString& name) {
    return QFileInfo(name).suffix() == kExtension; // case-sensitive on purpose: "x.JSON" is not ours
}

} // namespace

SessionManager::SessionManager(QObject* parent)
    : SessionManager(defaultSessionsDirectory(), parent) {}

SessionManager::SessionManager(const QString& sessionsDirectory, QObject* parent)
    : QObject(parent)
    , m_sessionsDirectory(sessionsDirectory) {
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

QString SessionManager::filePath(const QUuid& id) const {
    return m_sessionsDirectory + QLatin1Char('/') + SessionJson::uuidText(id) + QLatin1Char('.') + kExtension;
}

QString SessionManager::writeSessionFile(const InterviewSession& session) const {
    if (m_sessionsDirectory.isEmpty())
        return QStringLiteral("the sessions folder is unknown");
    const auto bytes = SessionJson::encode(session);
    if (!bytes)
        return bytes.error();

    // The folder may have been removed while running; bring it back rather than lose the save.
    QDir().mkpath(m_sessionsDirectory);
    return WholeFile::write(filePath(session.id), bytes.value());
}

void SessionManager::saveSession(const InterviewSession& session) {
    const QString error = writeSessionFile(session);
    if (!error.isEmpty()) {
        zlog::warning(lcHistory(), QStringLiteral("❌ Failed to save session: ") + error);
        return;
    }
    // Concatenated, not arg(): a user's session name may itself contain "%1".
    zlog::info(lcHistory(), QStringLiteral("💾 Session saved: ") + session.displayName() +
                                QStringLiteral(" (") + QString::number(session.questionCount) +
                                QStringLiteral(" questions)"));
    loadSessions();
}

void SessionManager::loadSessions() {
    QString error;
    const auto names = listFiles(m_sessionsDirectory, &error);
    if (!names) {
        m_sessions.clear();
        emit sessionsChanged();
        return;
    }

    QList<InterviewSession> loaded;
    for (const QString& name : *names) {
        if (!isSessionFileName(name))
            continue;
        QFile file(m_sessionsDirectory + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Broken or foreign files stay on disk and are simply not listed.
        auto session = SessionJson::decode(file.readAll());
        if (session)
            loaded.append(std::move(session.value()));
    }
    // Newest first; equal times fall back to the id so the order does not depend on the folder.
    std::sort(loaded.begin(), loaded.end(), [](const InterviewSession& a, const InterviewSession& b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp > b.timestamp;
        return a.id < b.id;
    });
    m_sessions = std::move(loaded);
    zlog::info(lcHistory(), QStringLiteral("📂 Loaded %1 sessions").arg(m_sessions.size()));
    emit sessionsChanged();
}

void SessionManager::deleteSession(const InterviewSession& session) {
    if (m_sessionsDirectory.isEmpty()) {
        zlog::warning(lcHistory(),
                      QStringLiteral("❌ Failed to delete session: the sessions folder is unknown"));
        return;
    }
    QFile file(filePath(session.id));
    if (!file.remove()) {
        zlog::warning(lcHistory(), QStringLiteral("❌ Failed to delete session: ") + file.errorString());
        return;
    }
    zlog::info(lcHistory(), QStringLiteral("🗑️ Session deleted: ") + session.displayName());
    loadSessions();
}

void SessionManager::clearAllSessions() {
    QString error;
    const auto names = listFiles(m_sessionsDirectory, &error);
    if (!names) {
        zlog::warning(lcHistory(), QStringLiteral("❌ Failed to clear all sessions: ") + error);
        return;
    }
    int removed = 0;
    for (const QString& name : *names) {
        if (!isSessionFileName(name))
            continue;
        QFile file(m_sessionsDirectory + QLatin1Char('/') + name);
        if (!file.remove()) {
            zlog::warning(lcHistory(),
                          QStringLiteral("❌ Failed to clear all sessions: ") + file.errorString());
            return;
        }
        ++removed;
    }
    zlog::info(lcHistory(), QStringLiteral("🗑️ All sessions cleared (%1 files deleted)").arg(removed));
    loadSessions();
}

void SessionManager::renameSession(const InterviewSession& session, const QString& newName) {
    const auto stored = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                     [&](const InterviewSession& s) { return s.id == session.id; });
    if (stored == m_sessions.cend())
        return;

    InterviewSession renamed = *stored;
    renamed.sessionName = newName; // kept exactly as typed; an empty name brings back the default
    const QString error = writeSessionFile(renamed);
    if (!error.isEmpty()) {
        zlog::warning(lcHistory(), QStringLiteral("❌ Failed to rename session: ") + error);
        return;
    }
    zlog::info(lcHistory(), QStringLiteral("✏️ Session renamed to: ") + newName);
    loadSessions();
}
