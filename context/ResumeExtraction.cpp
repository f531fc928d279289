/*
 * Builds the request that asks the backend's model to extract resume fields, and turns the model's
 * reply back into a profile. requestText joins the fixed prompt with a bounded prefix of the
 * resume text. parseExtractedJSON strips code fences from the reply and yields either a field map
 * or the unparsable-reply error. profileFromFields then builds the profile and attaches the
 * summary made by buildCompactSummary. Every function is static and keeps no state, so the steps
 * are linked only by the values passed between them.
 */
#include "context/ResumeExtraction.h"

#include "text/GraphemeText.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QString ResumeExtraction::prompt() {
    return QStringLiteral(
        "Extract the following information from this resume and return ONLY valid JSON with no markdown, no "
        "code "
        "blocks, no explanation:\n\n{\n  \"name\": \"string or null\",\n  \"yearsOfExperience\": number or "
        "null,\n "
        " \"techStack\": [\"string\"],\n  \"companies\": [\"string\"],\n  \"projects\": [\"string\"],\n  "
        "\"responsibilities\": [\"string\"]\n}\n\nResume:\n");
}

QString ResumeExtraction::requestText(const QString& resumeText) {
    // Count what a reader sees as characters, so an accent or an emoji is never cut in half.
    return prompt() + graphemetext::prefix(resumeText, kMaxResumeCharacters);
}

ContextError ResumeExtraction::unparsableReplyError() {
    return ContextError{QStringLiteral("InterviewContext"),
                        6,
                        QCoreApplication::translate("ResumeExtraction", "Could not parse extracted data"),
                        {}};
}

ResumeExtraction::Parsed ResumeExtraction::parseExtractedJSON(const QString& reply) {
    QString cleaned = reply;
    // Every fence marker is removed wherever it occurs, so a reply such as "```json\n{...}\n```"
    // trims down to "{...}". The "```json" pass has to run first, or removing "```" would leave a
    // stray "json" in front of the object.
    cleaned.remove(QStringLiteral("```json"));
    cleaned.remove(QStringLiteral("```"));
    cleaned = cleaned.trimmed();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(cleaned.toUtf8(), &parseError);
    Parsed parsed;
    // Valid JSON that is not an object, such as "[]" or "42", is rejected just like a syntax
    // error, and fields stays empty.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.error = unparsableReplyError();
        return parsed;
    }
    parsed.fields = document.object().toVariantMap();
    return parsed;
}

QString ResumeExtraction::buildCompactSummary(const QVariantMap& fields) {
    QStringList lines;
    // Each line appears only when its field has the expected type, so a map with none of the
    // fields gives an empty string.
    if (const QVariant name = fields.value(QStringLiteral("name")); name.typeId() == QMetaType::QString)
        lines.append(QStringLiteral("Candidate: ") + name.toString());
    // Years go through integerValue, so 5 or 5.0 gives "Experience: 5 years", while 4.5 or "5"
    // adds no line at all.
    if (const auto years = ResumeProfile::integerValue(fields.value(QStringLiteral("yearsOfExperience"))))
        lines.append(QStringLiteral("Experience: %1 years").arg(*years));
    if (const auto tech = ResumeProfile::stringListValue(fields.value(QStringLiteral("techStack")));
        tech && !tech->isEmpty())
        lines.append(QStringLiteral("Tech Stack: ") + tech->mid(0, 10).join(QStringLiteral(", ")));
    if (const auto companies = ResumeProfile::stringListValue(fields.value(QStringLiteral("companies")));
        companies && !companies->isEmpty())
        lines.append(QStringLiteral("Companies: ") + companies->mid(0, 5).join(QStringLiteral(", ")));
    if (const auto projects = ResumeProfile::stringListValue(fields.value(QStringLiteral("projects")));
        projects && !projects->isEmpty()) {
        QStringList bullets;
        for (const QString& project : projects->mid(0, 3))
            bullets.append(QStringLiteral("\u2022 ") + project);
        lines.append(QStringLiteral("Key Projects:\n") + bullets.join(QLatin1Char('\n')));
    }
    return lines.join(QLatin1Char('\n'));
}

ResumeProfile ResumeExtraction::profileFromFields(const QVariantMap& fields) {
    ResumeProfile profile = ResumeProfile::fromFields(fields);
    profile.compactSummary = buildCompactSummary(fields);
    return profile;
}
