#pragma once

#include "answers/TranscriptionCategory.h"

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// The classifier's verdict on one utterance. The confidence is the model's own figure, kept as
// given (normally 0.0 to 1.0).
struct TranscriptionClassification {
    TranscriptionCategory category = TranscriptionCategory::newQuestion;
    double confidence = 0.0;

    // {"category": own name, "confidence": number}
    QJsonObject toJson() const;
    // Both keys are required: "category" a known name, "confidence" a number; other keys are ignored.
    static std::optional<TranscriptionClassification> fromJson(const QJsonObject& object);
    // The same from UTF-8 text that must be exactly one JSON object.
    static std::optional<TranscriptionClassification> fromJson(const QByteArray& utf8);

    bool operator==(const TranscriptionClassification&) const = default;
};
