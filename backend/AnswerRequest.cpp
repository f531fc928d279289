/*
 * Serialises an AnswerRequest into the JSON body of "/answer". The always-present fields are
 * written first, then each optional field only when it is set.
 */
#include "backend/AnswerRequest.h"

#include <QJsonArray>

QJsonObject AnswerRequest::toJson() const {
    // Booleans and plain strings always appear, even when false or empty.
    QJsonObject body{{QStringLiteral("question"), question},
                     {QStringLiteral("is_coding_mode"), isCodingMode},
                     {QStringLiteral("is_introduction"), isIntroduction},
                     {QStringLiteral("interview_canon"), interviewCanon},
                     {QStringLiteral("recent_context"), recentContext},
                     {QStringLiteral("project_context"), projectContext},
                     {QStringLiteral("coding_language"), codingLanguage}};
    if (context)
        body.insert(QStringLiteral("context"), *context);
    if (settingsResumeText)
        body.insert(QStringLiteral("settings_resume_text"), *settingsResumeText);
    if (settingsName)
        body.insert(QStringLiteral("settings_name"), *settingsName);
    // An empty list leaves out the "images" key entirely, instead of sending [].
    if (!images.isEmpty())
        body.insert(QStringLiteral("images"), QJsonArray::fromStringList(images));
    return body;
}
