/*
 * Defines the category that backend log lines are written under.
 */
#include "backend/BackendLog.h"

Q_LOGGING_CATEGORY(lcBackend, "zaz.backend")
