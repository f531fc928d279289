#pragma once

#include "context/ContextError.h"
#include "context/ResumeTextReader.h"

#include <QCoro/QCoroTask>
#include <optional>

// Reads a file chosen as the default resume in the settings, with the settings screen's own
// wording of every failure (domain "SettingsView").
class DefaultResumeExtractor {
public:
    struct Result {
        std::optional<QString> text;
        std::optional<ContextError> error;
    };

    // Neither text nor error when the read was cancelled.
    static QCoro::Task<Result> extract(QString path, ResumeTextReader::Options options = {},
                                       CancelToken cancel = CancelToken());

    // What the settings screen shows for a failure: a PDF without text gets a hint about why.
    static QString userMessage(const QString& description);
};
