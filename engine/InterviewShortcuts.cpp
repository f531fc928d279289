/*
 * Carries out keyboard shortcut actions on the interview controller, applying the same conditions
 * the overlay's buttons use and logging why an action is skipped. run returns true only when it
 * acted. The ShowHidePanel action always returns false here, and the HOLD shortcut goes through
 * the mode machine without waiting for the introduction.
 */
#include "engine/InterviewShortcuts.h"

#include "engine/EngineLog.h"
#include "engine/InterviewController.h"

namespace {

// Logs the reason and returns false, so each case can end with a single return statement.
bool ignored(ShortcutAction action, const QString& reason) {
    qCInfo(lcEngine).noquote() << QStringLiteral("⏭️ Shortcut %1 does nothing now: %2")
                                      .arg(shortcutActionInfo(action).title, reason);
    return false;
}

// The HOLD button, except that the introduction it shows the first time (which waits for a
// click) is passed over: the shortcut goes straight into HOLD.
void holdOrResume(ListeningModeMachine& modes) {
    // From HOLD this resumes AUTO. If the introduction is showing, confirmHoldIntro(false) hides
    // it and enters HOLD without storing the choice to skip it. Otherwise HOLD starts directly.
    if (modes.activeMode() == ListeningMode::Hold)
        modes.handleHoldModeClick();
    else if (modes.showHoldIntro())
        modes.confirmHoldIntro(false);
    else
        modes.activateHoldMode();
}

} // namespace

namespace InterviewShortcuts {

bool run(InterviewController& controller, ShortcutAction action) {
    switch (action) {
    case ShortcutAction::ShowHidePanel:
        return false;
    case ShortcutAction::HoldResume:
        if (!controller.isInterviewActive())
            return ignored(action, QStringLiteral("no live session"));
        holdOrResume(*controller.modes());
        return true;
    case ShortcutAction::SendNow:
        if (!controller.isInterviewActive())
            return ignored(action, QStringLiteral("no live session"));
        // Uses the same value as the Send Now button, so the shortcut sends exactly when the
        // button would.
        if (!controller.labels()->canSendNow())
            return ignored(action,
                           QStringLiteral("it sends a heard question in AUTO mode while no answer streams"));
        controller.manualSendInAutoMode();
        return true;
    case ShortcutAction::Screenshot:
        if (!controller.isInterviewActive())
            return ignored(action, QStringLiteral("no live session"));
        if (controller.modes()->activeMode() != ListeningMode::Coding)
            return ignored(action, QStringLiteral("screenshots are added in CODING mode"));
        if (!controller.labels()->canCaptureScreenshot())
            return ignored(action, controller.labels()->screenshotHelpText());
        controller.handleScreenshotCapture();
        return true;
    case ShortcutAction::StopAnswer:
        // Stops only a streaming answer that is not being edited.
        if (!controller.isGenerating() || controller.streamingQuestion().isEmpty() ||
            controller.editor()->isEditingLastQuestion())
            return ignored(action, QStringLiteral("no answer is streaming"));
        controller.editor()->stopStreaming();
        return true;
    }
    // Reached only for a value outside the listed actions.
    return false;
}

} // namespace InterviewShortcuts
