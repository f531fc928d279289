/*
 * Defines the Qt logging category lcUi, named "zaz.ui", so UI messages can be filtered by that
 * name.
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcUi, "zaz.ui")
