/*
 * Defines the logging category lcContext, named "zaz.context".
 */
#include "context/ContextLog.h"

Q_LOGGING_CATEGORY(lcContext, "zaz.context")
