#pragma once

#include "context/ContextError.h"
#include "context/ResumeProfile.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// Turning resume text into a profile with the backend's help: the request text sent as a
// question, and the reading of the model's reply.
class ResumeExtraction {
public:
    static constexpr int kMaxResumeCharacters = 12000;

    // The fixed instruction that precedes the resume text.
    static QString prompt();
    // The prompt followed by the first 12 000 characters (user-perceived, never half a
    // character) of the resume.
    static QString requestText(const QString& resumeText);

    struct Parsed {
        QVariantMap fields;
        std::optional<ContextError> error; // code 6 when the reply is not a JSON object
    };
    static Parsed parseExtractedJSON(const QString& reply);

    // The short multi-line summary: name, whole years, up to 10 technologies, 5 companies and
    // 3 projects; responsibilities never appear.
    static QString buildCompactSummary(const QVariantMap& fields);

    // The profile the parsed fields describe, with its summary.
    static ResumeProfile profileFromFields(const QVariantMap& fields);

    static ContextError unparsableReplyError();
};
