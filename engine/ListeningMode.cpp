/*
 * Maps each listening mode to its fixed upper-case name and back; the reverse lookup tries every
 * mode through the forward map, so the two always agree.
 */
#include "engine/ListeningMode.h"

QString listeningModeName(ListeningMode mode) {
    switch (mode) {
    case ListeningMode::Auto:
        return QStringLiteral("AUTO");
    case ListeningMode::Hold:
        return QStringLiteral("HOLD");
    case ListeningMode::Coding:
        return QStringLiteral("CODING");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("AUTO");
}

std::optional<ListeningMode> listeningModeFromName(const QString& name) {
    for (ListeningMode mode : {ListeningMode::Auto, ListeningMode::Hold, ListeningMode::Coding}) {
        if (listeningModeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}
