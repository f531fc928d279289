/*
 * Defines the zaz.speech logging category that the speech code logs through.
 */
#include "speech/SpeechLog.h"

Q_LOGGING_CATEGORY(lcSpeech, "zaz.speech")
