#pragma once

#include "history/QAPair.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// One saved interview. Records are compared by id only; there is no equality on purpose.
struct InterviewSession {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp)
    Q_PROPERTY(QString sessionName READ sessionNameOrEmpty)
    Q_PROPERTY(bool hasSessionName READ hasSessionName)
    Q_PROPERTY(qint64 questionCount MEMBER questionCount)
    Q_PROPERTY(QList<QAPair> conversationHistory READ conversationHistoryList)
    Q_PROPERTY(QStringList modesUsed MEMBER modesUsed)
    Q_PROPERTY(QString contextUsed READ contextUsedOrEmpty)
    Q_PROPERTY(QString displayName READ displayName)

public:
    QUuid id = QUuid::createUuid();
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    std::optional<QString> sessionName; // absent until the user renames the session
    qint64 questionCount = 0;
    QList<QAPair> conversationHistory;
    QStringList modesUsed; // sorted ascending by the writer
    std::optional<QString> contextUsed;
    // The session file this record was read from or written to, by name inside the sessions
    // folder; empty for a record not stored yet. Not part of the file's content: two files may
    // hold the same id, and each entry must act on its own.
    QString fileName;

    // The user's name when one is set and not empty, otherwise a name derived from the first
    // question or, failing that, from the modes used.
    QString displayName() const;

    QString sessionNameOrEmpty() const { return sessionName.value_or(QString()); }
    bool hasSessionName() const { return sessionName.has_value(); }
    QString contextUsedOrEmpty() const { return contextUsed.value_or(QString()); }
    // Read-only for views: QAPair has no equality, which a writable property would need.
    QList<QAPair> conversationHistoryList() const { return conversationHistory; }
};

Q_DECLARE_METATYPE(InterviewSession)
