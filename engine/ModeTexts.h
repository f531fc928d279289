#pragma once

#include "engine/ListeningMode.h"

#include <QString>

// The texts the overlay shows for the listening state. Pure functions, so the view only binds.
namespace ModeTexts {

// Non-blank lines of the CODING buffer: each is one buffered question.
int codingBufferQuestionCount(const QString& codingBuffer);

// "AUTO MODE - Listening", "HOLD MODE - Muted", "CODING MODE - k buffered" or "CODING MODE - Ready".
QString statusLine(ListeningMode mode, int codingQuestionCount);

// "CODING" outside CODING; inside it the send label "🚀 SEND (k)" or "🚀 SEND TO AI".
QString codingButtonLabel(ListeningMode mode, int codingQuestionCount);

// "RESUME" while HOLD is active, else "HOLD".
QString holdButtonLabel(ListeningMode mode);

// The banner over the conversation while HOLD is active; empty in the other modes.
QString modeBanner(ListeningMode mode, bool holdModeLocked);

// "Start Copilot", "Starting..." while a start runs (the session is then already live), or
// "Stop Copilot".
QString startButtonLabel(bool isInterviewActive, bool isStartingSession);

// "Add Screenshot" with nothing attached, else "1 Screenshot", "2 Screenshots", ...
QString screenshotButtonLabel(int attachedCount);

// The screenshot button's help text; capture waits while an answer is being generated.
QString screenshotHelpText(bool isGenerating);

} // namespace ModeTexts
