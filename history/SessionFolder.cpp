/*
 * Maps session ids to file names, decides which folder entries count as session files, and reads
 * the folder. listFiles gathers the names of the entries. readAll keeps the names ending in .json
 * whose files read within the size limit and decode, and tags each record with its file name.
 */
#include "history/SessionFolder.h"

#include "history/SessionJson.h"
#include "history/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace SessionFolder {

namespace {
const QString kExtension = QStringLiteral("json");
} // namespace

QString fileNameFor(const QUuid& id) {
    return SessionJson::uuidText(id) + QLatin1Char('.') + kExtension;
}

bool isSessionFileName(const QString& name) {
    // QFileInfo's suffix is the part after the last dot, so "a.b.json" qualifies and "a.json.bak"
    // does not.
    return QFileInfo(name).suffix() == kExtension;
}

bool isPlainSessionFileName(const QString& name) {
    return isSessionFileName(name) && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// std::filesystem because QDir cannot tell an unreadable folder from an empty one.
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
        // Because of the separate error code, an entry whose type cannot be read is counted as a
        // file instead of ending the listing; readAll skips it later if it cannot be read.
        if (!it->is_directory(typeError))
            names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
        // An error while advancing discards every name gathered so far.
        it.increment(ec);
        if (ec) {
            *error = QString::fromStdString(ec.message());
            return std::nullopt;
        }
    }
    return names;
}

std::optional<QList<InterviewSession>> readAll(const QString& directory) {
    QString error;
    const auto names = listFiles(directory, &error);
    if (!names)
        return std::nullopt;
    QList<InterviewSession> sessions;
    for (const QString& name : *names) {
        if (!isSessionFileName(name))
            continue;
        QByteArray bytes;
        // Files that cannot be read, or that exceed kMaxFileBytes, are skipped without any
        // message.
        if (!WholeFile::read(directory + QLatin1Char('/') + name, kMaxFileBytes, &bytes).isEmpty())
            continue;
        auto session = SessionJson::decode(bytes);
        if (!session)
            continue;
        // The name is the one found on disk, not one rebuilt from the decoded id.
        session.value().fileName = name;
        sessions.append(std::move(session.value()));
    }
    return sessions;
}

} // namespace SessionFolder
