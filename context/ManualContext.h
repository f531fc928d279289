#pragma once

#include <QString>

// Free-form context the user pasted in: job description, introduction, tech stack and so on.
struct ManualContext {
    QString freeformContext;

    bool operator==(const ManualContext&) const = default;
};
