#pragma once

#include <QString>

// An error this library raises itself: where it comes from, a stable code and the text the
// user sees. `detail` says what actually went wrong, for the log only.
struct ContextError {
    QString domain;
    int code = 0;
    QString description;
    QString detail;

    // One log-friendly line: the description, then the detail when there is one.
    QString logText() const {
        return detail.isEmpty() ? description
                                : description + QStringLiteral(" (") + detail + QLatin1Char(')');
    }
};
