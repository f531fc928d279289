#pragma once

#include <QMetaType>

// How one answer generation ended. A cancelled generation (stopped by the user, by clear() or by a
// newer request) is neither an answer to record nor a failure to retry.
enum class GenerationOutcome {
    Completed,
    Failed,
    Cancelled,
};
Q_DECLARE_METATYPE(GenerationOutcome)
