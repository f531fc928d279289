#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The namespace exists so the enum carries meta-object data (usable from QML and QVariant).
namespace ListeningModes {
Q_NAMESPACE

enum class ListeningMode { Auto, Hold, Coding };
Q_ENUM_NS(ListeningMode)

} // namespace ListeningModes

using ListeningMode = ListeningModes::ListeningMode;

// The names written into the session's mode set and into saved pairs: "AUTO", "HOLD", "CODING".
QString listeningModeName(ListeningMode mode);

// Exact, case-sensitive inverse of listeningModeName; nothing for any other text.
std::optional<ListeningMode> listeningModeFromName(const QString& name);
