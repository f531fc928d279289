/*
 * Derives the overlay's texts and switches from the interview controller, its listening-mode
 * machine, the conversation, the audio capture and the candidate context. The constructor connects
 * each source's change signals to refresh. refresh computes a fresh snapshot with current() and
 * emits the change signal only for the values that differ from the last announced snapshot. The
 * three context-badge properties stay outside the snapshot and are notified straight from the
 * context's own signal. Getters always read live state, so they are correct even between
 * refreshes.
 */
#include "engine/InterviewLabels.h"

#include "context/InterviewContext.h"
#include "engine/ConversationModel.h"
#include "engine/InterviewController.h"
#include "engine/ListeningModeMachine.h"
#include "engine/ModeTexts.h"
#include "speech/AudioCapture.h"
#include "speech/WhisperTranscriber.h"

#include <utility>

InterviewLabels::InterviewLabels(const InterviewController& interview, AudioCapture* audioCapture,
                                 InterviewContext* context, QObject* parent)
    : QObject(parent)
    , m_interview(interview)
    , m_audioCapture(audioCapture)
    , m_context(context) {
    // Every input announces its change; what it changes is worked out here.
    for (const auto signal :
         {&InterviewController::isInterviewActiveChanged, &InterviewController::isStartingSessionChanged,
          &InterviewController::streamingQuestionChanged, &InterviewController::isGeneratingChanged})
        connect(&interview, signal, this, &InterviewLabels::refresh);
    for (const auto signal :
         {&ListeningModeMachine::activeModeChanged, &ListeningModeMachine::holdModeLockedChanged,
          &ListeningModeMachine::currentTranscriptionChanged, &ListeningModeMachine::codingBufferChanged,
          &ListeningModeMachine::attachedScreenshotsChanged})
        connect(interview.modes(), signal, this, &InterviewLabels::refresh);
    connect(interview.conversation(), &ConversationModel::countChanged, this, &InterviewLabels::refresh);
    // The context may be null; its three properties share one notify signal, forwarded unchanged.
    if (m_context)
        connect(m_context, &InterviewContext::contextChanged, this,
                &InterviewLabels::candidateContextChanged);
    // The status line and the retry action follow the capture's state and words.
    if (m_audioCapture) {
        for (const auto signal : {&AudioCapture::hasPermissionChanged, &AudioCapture::isCapturingChanged,
                                  &AudioCapture::isDeliveringChanged, &AudioCapture::isFallingBackChanged,
                                  &AudioCapture::statusMessageChanged})
            connect(m_audioCapture, signal, this, &InterviewLabels::refresh);
    }
    // Seeds the snapshot, so the first refresh compares against real values and does not announce
    // changes that never happened.
    m_announced = current();
}

// While a live session is not delivering audio, or is falling back, the capture's own message
// replaces the mode line. "Starting..." is shown before this session's capture start has begun, or
// when the capture has no message.
QString InterviewLabels::statusText() const {
    // Never "Listening" while nothing is heard: until audio arrives the capture says how far it
    // got, or why not; while a chosen device is gone it says what is heard instead. Before this
    // session's capture has begun its start there is nothing to say but that it starts.
    if (m_audioCapture && m_interview.isInterviewActive() &&
        (!m_audioCapture->isDelivering() || m_audioCapture->isFallingBack())) {
        const QString captureText = m_audioCapture->statusMessage();
        return m_interview.hasCaptureStartBegun() && !captureText.isEmpty() ? captureText : tr("Starting...");
    }
    // In every other case the line follows the active mode and the number of questions gathered in
    // the coding buffer.
    return ModeTexts::statusLine(m_interview.modes()->activeMode(), codingBufferQuestionCount());
}

int InterviewLabels::codingBufferQuestionCount() const {
    return ModeTexts::codingBufferQuestionCount(m_interview.modes()->codingBuffer());
}

QString InterviewLabels::codingButtonLabel() const {
    return ModeTexts::codingButtonLabel(m_interview.modes()->activeMode(), codingBufferQuestionCount());
}

QString InterviewLabels::holdButtonLabel() const {
    return ModeTexts::holdButtonLabel(m_interview.modes()->activeMode());
}

QString InterviewLabels::modeBannerText() const {
    return ModeTexts::modeBanner(m_interview.modes()->activeMode(), m_interview.modes()->holdModeLocked());
}

QString InterviewLabels::startButtonLabel() const {
    return ModeTexts::startButtonLabel(m_interview.isInterviewActive(), m_interview.isStartingSession());
}

// Mirrors the guard in manualSendInAutoMode; the SendNow shortcut checks this value, so the button
// and the shortcut agree.
bool InterviewLabels::canSendNow() const {
    return m_interview.modes()->activeMode() == ListeningMode::Auto &&
           !m_interview.modes()->currentTranscription().isEmpty() &&
           m_interview.streamingQuestion().isEmpty();
}

QString InterviewLabels::screenshotButtonLabel() const {
    return ModeTexts::screenshotButtonLabel(m_interview.modes()->attachedScreenshotCount());
}

bool InterviewLabels::canCaptureScreenshot() const {
    return !m_interview.isGenerating();
}

QString InterviewLabels::screenshotHelpText() const {
    return ModeTexts::screenshotHelpText(m_interview.isGenerating());
}

QString InterviewLabels::composerTitle() const {
    // Numbers the question being composed: with two conversation entries the title reads "Q3:".
    return tr("Q%1:").arg(m_interview.conversation()->count() + 1);
}

bool InterviewLabels::isAudioInterrupted() const {
    // Without a capture object, or before the session has finished starting, this reports no
    // interruption.
    return m_audioCapture && m_interview.isInterviewActive() && !m_interview.isStartingSession() &&
           !m_audioCapture->isDelivering();
}

bool InterviewLabels::offersAudioRetry() const {
    if (!m_audioCapture)
        return false;
    // Missing permission offers a retry even outside a live session. Otherwise a retry is offered
    // only for a started live session whose capture is not running.
    return !m_audioCapture->hasPermission() ||
           (m_interview.isInterviewActive() && !m_interview.isStartingSession() &&
            !m_audioCapture->isCapturing());
}

bool InterviewLabels::hasCandidateContext() const {
    return m_context && m_context->hasContext();
}

QString InterviewLabels::contextBadgeIcon() const {
    return hasCandidateContext() ? QStringLiteral("🎓") : QStringLiteral("💡");
}

QString InterviewLabels::contextBadgeText() const {
    return hasCandidateContext() ? tr("From your context") : tr("General experience");
}

// The context-badge properties are left out, because their change comes from the context's own
// signal.
InterviewLabels::Values InterviewLabels::current() const {
    Values now;
    now.statusText = statusText();
    now.codingBufferQuestionCount = codingBufferQuestionCount();
    now.codingButtonLabel = codingButtonLabel();
    now.holdButtonLabel = holdButtonLabel();
    now.modeBannerText = modeBannerText();
    now.startButtonLabel = startButtonLabel();
    now.canSendNow = canSendNow();
    now.screenshotButtonLabel = screenshotButtonLabel();
    now.canCaptureScreenshot = canCaptureScreenshot();
    now.screenshotHelpText = screenshotHelpText();
    now.composerTitle = composerTitle();
    now.isAudioInterrupted = isAudioInterrupted();
    now.offersAudioRetry = offersAudioRetry();
    return now;
}

void InterviewLabels::refresh() {
    // The new snapshot is stored before any signal is emitted, so a handler that reads a getter or
    // triggers refresh again compares against the new values.
    const Values before = std::exchange(m_announced, current());
    // Takes pointers to a snapshot field and to its signal; for example, switching from AUTO to
    // HOLD emits the hold label and banner signals but not composerTitleChanged.
    const auto announce = [&]<typename V>(V Values::*value, void (InterviewLabels::*changed)()) {
        if (before.*value != m_announced.*value)
            emit(this->*changed)();
    };
    announce(&Values::statusText, &InterviewLabels::statusTextChanged);
    announce(&Values::codingBufferQuestionCount, &InterviewLabels::codingBufferQuestionCountChanged);
    announce(&Values::codingButtonLabel, &InterviewLabels::codingButtonLabelChanged);
    announce(&Values::holdButtonLabel, &InterviewLabels::holdButtonLabelChanged);
    announce(&Values::modeBannerText, &InterviewLabels::modeBannerTextChanged);
    announce(&Values::startButtonLabel, &InterviewLabels::startButtonLabelChanged);
    announce(&Values::canSendNow, &InterviewLabels::canSendNowChanged);
    announce(&Values::screenshotButtonLabel, &InterviewLabels::screenshotButtonLabelChanged);
    announce(&Values::canCaptureScreenshot, &InterviewLabels::canCaptureScreenshotChanged);
    announce(&Values::screenshotHelpText, &InterviewLabels::screenshotHelpTextChanged);
    announce(&Values::composerTitle, &InterviewLabels::composerTitleChanged);
    announce(&Values::isAudioInterrupted, &InterviewLabels::isAudioInterruptedChanged);
    announce(&Values::offersAudioRetry, &InterviewLabels::offersAudioRetryChanged);
}
