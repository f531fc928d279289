/*
 * Defines the engine's logging category, named zaz.engine, which its qCInfo and qCWarning lines
 * use.
 */
#include "engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "zaz.engine")
