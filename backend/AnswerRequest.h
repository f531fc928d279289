#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Everything one "/answer" request carries, from the caller that decides to ask to the wire.
// Optional values that are absent are not sent at all; an empty text that is present is sent as
// an empty string.
struct AnswerRequest {
    QString question;
    std::optional<QJsonObject> context;
    bool isCodingMode = false;
    bool isIntroduction = false;
    QString interviewCanon;
    QString recentContext;
    QString projectContext;
    QString codingLanguage = QStringLiteral("Python");
    std::optional<QString> settingsResumeText;
    std::optional<QString> settingsName;
    QStringList images; // Base64 JPEG files, sent only when not empty

    // The request body, with the service's field names.
    QJsonObject toJson() const;
};
