#pragma once

#include "engine/ListeningMode.h"

#include <QtQml/qqml.h>

// The listening modes for the views, compared as ListeningMode.Auto, .Hold and .Coding.
namespace ListeningModeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ListeningModes)
QML_NAMED_ELEMENT(ListeningMode)
} // namespace ListeningModeForeign
