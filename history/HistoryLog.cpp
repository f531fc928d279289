/*
 * Defines the "zaz.history" logging category the history code uses.
 */
#include "history/HistoryLog.h"

Q_LOGGING_CATEGORY(lcHistory, "zaz.history")
