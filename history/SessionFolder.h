#pragma once

#include "history/InterviewSession.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// The sessions folder on disk: which of its entries are session files and reading them. Safe to
// call from any thread.
namespace SessionFolder {

// No session comes near this (an hour-long interview is about 100 KB); larger files are not read.
inline constexpr qint64 kMaxFileBytes = qint64(16) << 20;

// "<UPPER-CASE-ID>.json", the name a session is saved under.
QString fileNameFor(const QUuid& id);

// A name ending in ".json" exactly (case-sensitive: "x.JSON" is not ours).
bool isSessionFileName(const QString& name);

// A session file name that stays inside the folder: no separators, not "." or "..".
bool isPlainSessionFileName(const QString& name);

// Names of the folder's entries that are not folders, or nothing (and the reason in `error`).
std::optional<QStringList> listFiles(const QString& directory, QString* error);

// Every session file that reads and decodes, each record with its file name, in folder order;
// nothing when the folder cannot be listed. Broken, foreign or special files are left out.
std::optional<QList<InterviewSession>> readAll(const QString& directory);

} // namespace SessionFolder
