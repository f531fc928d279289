/*
 * Defines the logging category, named "zaz.answers", that the answer code logs through.
 */
#include "answers/AnswersLog.h"

Q_LOGGING_CATEGORY(lcAnswers, "zaz.answers")
