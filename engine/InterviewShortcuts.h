#pragma once

#include "context/ShortcutAction.h"

class InterviewController;

// A global shortcut of the interview does what the button it stands for does, when that button
// is there to be pressed: HOLD and RESUME in a live session, Send Now in AUTO mode with a
// transcription to send, the screenshot in CODING mode while no answer is generated, and Stop
// while an answer streams. Otherwise it does nothing and the log says why.
namespace InterviewShortcuts {

// False when `action` cannot act now (or is not one of the interview's).
bool run(InterviewController& controller, ShortcutAction action);

} // namespace InterviewShortcuts
