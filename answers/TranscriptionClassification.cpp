/*
 * Converts a classification to and from JSON. toJson writes the category's own name, which
 * fromJson accepts, so a written object reads back equal.
 */
#include "answers/TranscriptionClassification.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

QJsonObject TranscriptionClassification::toJson() const {
    return QJsonObject{{QStringLiteral("category"), transcriptionCategoryName(category)},
                       {QStringLiteral("confidence"), confidence}};
}

std::optional<TranscriptionClassification> TranscriptionClassification::fromJson(const QJsonObject& object) {
    const QJsonValue category = object.value(QLatin1String("category"));
    const QJsonValue confidence = object.value(QLatin1String("confidence"));
    // Qt keeps every JSON number as a double, so a confidence of 1 is accepted while the string
    // "0.9" is not.
    if (!category.isString() || !confidence.isDouble())
        return std::nullopt;
    const auto parsed = transcriptionCategoryFromString(category.toString());
    if (!parsed)
        return std::nullopt;
    return TranscriptionClassification{*parsed, confidence.toDouble()};
}

std::optional<TranscriptionClassification> TranscriptionClassification::fromJson(const QByteArray& utf8) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // Malformed text, or a top-level array or scalar, gives nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
