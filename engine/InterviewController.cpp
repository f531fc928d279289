/*
 * Runs a live interview: it starts and stops audio capture and transcription, classifies each
 * finished transcription, asks the chat for answers, and appends completed answers to the
 * conversation model, autosaving them through the session manager. A conversation serial is raised
 * by every start and by sign-out. Coroutines read that serial before they await and drop their
 * result when it has moved, so late transcriptions and answers do not land in a newer
 * conversation. Each coroutine takes a QPointer to the controller before awaiting and returns if
 * the controller is gone. A start waits on stopFinished while an earlier stop is still taking
 * capture down.
 */
#include "engine/InterviewController.h"

#include "answers/CandidateContext.h"
#include "answers/OpenAIChat.h"
#include "answers/TranscriptionClassifier.h"
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "context/InterviewContext.h"
#include "context/ProfileManager.h"
#include "engine/AddContextModel.h"
#include "engine/ConversationEditor.h"
#include "engine/ConversationModel.h"
#include "engine/EngineLog.h"
#include "engine/InterviewTime.h"
#include "engine/ListeningModeMachine.h"
#include "engine/PropertyUpdate.h"
#include "engine/QuestionHeuristics.h"
#include "engine/SmartContextBuilder.h"
#include "history/SessionManager.h"
#include "speech/AudioCapture.h"
#include "speech/ScreenshotManager.h"
#include "speech/WhisperTranscriber.h"
#include "text/GraphemeText.h"

#include <QCoro/QCoroSignal>
#include <QMetaObject>

// Helpers created here are parented to the controller. The injected audio, transcriber, chat,
// classifier and auth objects may be null, and each connection to them is made only when the
// object is present. An empty sessionsDirectory leaves the session manager on its default
// constructor.
InterviewController::InterviewController(AudioCapture* audioCapture, WhisperTranscriber* transcriber,
                                         OpenAIChat* aiChat, InterviewContext* context,
                                         TranscriptionClassifier* classifier, AuthManager* authManager,
                                         const QString& sessionsDirectory, QObject* parent)
    : QObject(parent)
    , m_audioCapture(audioCapture)
    , m_transcriber(transcriber)
    , m_aiChat(aiChat)
    , m_context(context)
    , m_classifier(classifier)
    , m_authManager(authManager)
    , m_profileManager(new ProfileManager(this))
    , m_sessionManager(sessionsDirectory.isEmpty() ? new SessionManager(this)
                                                   : new SessionManager(sessionsDirectory, this))
    , m_screenshotManager(new ScreenshotManager(this))
    , m_conversation(new ConversationModel(this))
    , m_addContext(new AddContextModel(context, m_profileManager, this))
    , m_modes(new ListeningModeMachine(m_profileManager, transcriber, this))
    , m_editor(new ConversationEditor(*this, aiChat, this)) {
    // Outcomes of the editor's regenerations and retries reach listeners through the same
    // answerHandled signal that sendQuestion emits.
    connect(m_editor, &ConversationEditor::answerHandled, this, &InterviewController::answerHandled);
    if (m_aiChat) {
        connect(m_aiChat, &OpenAIChat::answerChanged, this, &InterviewController::liveAnswerChanged);
        connect(m_aiChat, &OpenAIChat::isGeneratingChanged, this, &InterviewController::isGeneratingChanged);
        connect(m_aiChat, &OpenAIChat::errorMessageChanged, this,
                &InterviewController::generationErrorChanged);
    }
    if (m_audioCapture) {
        connect(m_audioCapture, &AudioCapture::audioLevelChanged, this,
                &InterviewController::audioLevelChanged);
        connect(m_audioCapture, &AudioCapture::hasPermissionChanged, this,
                &InterviewController::needsPermissionChanged);
    }
    if (m_transcriber) {
        connect(m_transcriber, &WhisperTranscriber::lastErrorChanged, this,
                &InterviewController::audioLostNoticeChanged);
        connect(m_transcriber, &WhisperTranscriber::partialTextChanged, this,
                &InterviewController::partialTranscriptionChanged);
    }
    // Only the change to signed-out matters: it stops, saves and wipes the interview through
    // endInterviewForSignOut.
    if (m_authManager)
        connect(m_authManager, &AuthManager::isAuthenticatedChanged, this, [this] {
            if (!m_authManager->isAuthenticated())
                endInterviewForSignOut();
        });
    m_labels = new InterviewLabels(*this, audioCapture, context, this);
}

InterviewController::~InterviewController() {
    // The transcriber outlives this view: it must not call back into a destroyed one.
    if (m_transcriber)
        m_transcriber->setOnTranscriptionComplete({});
}

QString InterviewController::formatTime(const QDateTime& date) {
    return InterviewTime::formatTime(date);
}

// ---------------------------------------------------------------- lifecycle

void InterviewController::setupView() {
    // Runs once; repeated calls return here, so the transcriber callback and the Add Context load
    // are installed a single time.
    if (m_isViewSetUp)
        return;
    m_isViewSetUp = true;
    if (m_audioCapture) {
        m_audioCapture->checkPermission();
        m_audioCapture->setTranscriber(m_transcriber);
    }
    if (m_transcriber) {
        const QPointer<InterviewController> self(this);
        // The callback holds a QPointer rather than this, so a transcription that completes after
        // the controller is destroyed is dropped; the destructor also clears the callback.
        m_transcriber->setOnTranscriptionComplete([self](const QString& text) {
            if (self)
                self->processTranscription(text);
        });
    }
    m_addContext->loadFromStore();
}

// Acts as Stop while a session is live, and is ignored while a session is starting. Otherwise the
// auto-intro prompt is shown first unless the profile opted out, and confirmAutoIntro then starts
// the session.
void InterviewController::toggleSession() {
    if (m_isInterviewActive) {
        stopAndSave();
        return;
    }
    if (m_isStartingSession)
        return;
    if (!m_profileManager->neverShowAutoIntro()) {
        setShowAutoIntro(true);
        return;
    }
    // The returned task is not awaited; the start carries on by itself across its awaits.
    startInterviewSession(false);
}

void InterviewController::stopAndSave() {
    if (!m_isInterviewActive)
        return;
    // An empty conversation is not saved, so a session with no answers leaves no history entry.
    if (!m_conversation->isEmpty())
        saveCurrentSession();
    stopInterviewSession();
}

void InterviewController::endInterviewForSignOut() {
    stopAndSave();
    // Nothing of this interview may reach whoever signs in next.
    ++m_conversationSerial;
    nextRequest();
    wipeConversation();
    m_modes->reset();
    m_editor->cancelDeleteLastQuestion();
    setShowScreenShareNotice(false);
    setShowAutoIntro(false);
    // An unsaved draft in Add Context is not left for the next person either.
    m_addContext->setContextExpanded(false);
    m_addContext->loadFromStore();
}

void InterviewController::confirmAutoIntro(bool neverShowAgain) {
    if (neverShowAgain)
        m_profileManager->setNeverShowAutoIntro(true);
    setShowAutoIntro(false);
    // The prompt can be answered after a session was started some other way, so a start happens
    // only when none is live or starting.
    if (!m_isInterviewActive && !m_isStartingSession)
        startInterviewSession(false);
}

void InterviewController::cancelAutoIntro() {
    setShowAutoIntro(false);
}

QCoro::Task<> InterviewController::startInterviewSession(bool retried) {
    Q_UNUSED(retried);
    // A second Start while one is starting or live changes nothing.
    if (m_isInterviewActive || m_isStartingSession)
        co_return;
    // The flags are set and beginLocalStart runs before the first await, so a second call made
    // during the waits sees the guard above and returns.
    setStartingSession(true);
    beginLocalStart();
    // Read after beginLocalStart has raised the serial, so it identifies this session; a sign-out
    // during the waits raises it again.
    const quint64 serial = m_conversationSerial;

    const QPointer<InterviewController> self(this);
    const QPointer<AudioCapture> capture = m_audioCapture;
    // The capture of the previous session must be down before it is brought up again.
    if (m_isStopping)
        co_await qCoro(this, &InterviewController::stopFinished);
    // Capture starts only if, after the wait, the session is still active and no sign-out has
    // replaced it. m_captureStartBegun records that this point was reached.
    if (self && capture && self->m_isInterviewActive && serial == self->m_conversationSerial) {
        self->m_captureStartBegun = true;
        co_await capture->start();
    }
    if (!self)
        co_return;
    // The starting flag is cleared whether or not capture was started.
    self->setStartingSession(false);
    // Stopped (or signed out) while the capture was coming up: it must not stay up.
    if (capture && !self->m_isInterviewActive && !self->m_isStopping && capture->isCapturing())
        self->finishStop();
}

void InterviewController::beginLocalStart() {
    m_captureStartBegun = false;
    setInterviewActive(true);
    ++m_conversationSerial;
    nextRequest();
    // Every autosave and the final save of this interview replace one file.
    m_liveSessionId = QUuid::createUuid();
    if (m_transcriber)
        m_transcriber->startTranscribing();
    if (m_aiChat)
        m_aiChat->clear();

    wipeConversation();
    m_modes->beginSession();
    // The screen-share notice appears only when panels show in screen shares and the user has not
    // dismissed it before.
    if (m_panelsShowInScreenShares && !m_profileManager->screenShareNoticeDismissed())
        setShowScreenShareNotice(true);
}

// Called by beginLocalStart and endInterviewForSignOut, so that neither the rows nor any state
// derived from one conversation carries into the next.
void InterviewController::wipeConversation() {
    m_conversation->clear();
    m_modes->clearSession();
    setStreamingQuestion(QString());
    setStreamingAnswer(QString());
    setHasGivenIntroduction(false);
    setInterviewCanon(QString());
    // Project names of an earlier interview must not steer this one's answers.
    setProjectsTracked({});
    m_editor->clear();
}

// Unlike wipeConversation, this keeps the conversation rows, so the finished interview stays in
// the model until the next start or a sign-out.
void InterviewController::stopInterviewSession() {
    if (!m_isInterviewActive)
        return;
    setInterviewActive(false);
    nextRequest();
    m_modes->clearSession();
    setStreamingQuestion(QString());
    setStreamingAnswer(QString());
    setInterviewCanon(QString());
    // Cancel now rather than after the capture has stopped: a session started again meanwhile
    // must not have its first answer cancelled by this stop.
    if (m_aiChat)
        m_aiChat->clear();
    // Not awaited. While it runs, m_isStopping tells a start that follows to wait for
    // stopFinished.
    finishStop();
}

QCoro::Task<> InterviewController::finishStop() {
    const QPointer<InterviewController> self(this);
    const QPointer<AudioCapture> capture = m_audioCapture;
    // Set before the first await, so a start made meanwhile waits on stopFinished instead of
    // bringing capture up while it is going down.
    m_isStopping = true;
    if (capture)
        co_await capture->stop();
    if (!self)
        co_return;
    self->m_isStopping = false;
    emit self->stopFinished();
    // If a new session went live during the stop, its transcription is left running; only an idle
    // controller stops the transcriber.
    if (self->m_isInterviewActive)
        co_return;
    if (self->m_transcriber)
        self->m_transcriber->stopTranscribing();
}

void InterviewController::retryAudio() {
    // Only one retry runs at a time; m_isRetryingAudio stays true until runAudioRetry finishes.
    if (m_isRetryingAudio)
        return;
    runAudioRetry();
}

QCoro::Task<> InterviewController::runAudioRetry() {
    const QPointer<InterviewController> self(this);
    const QPointer<AudioCapture> capture = m_audioCapture;
    if (!capture)
        co_return;
    setRetryingAudio(true);
    qCInfo(lcEngine).noquote() << QStringLiteral("🔄 Retrying audio: checking the sound server again");
    co_await capture->requestPermission();
    // A live session whose capture is down gets it back in place; nothing needs a restart.
    const bool restart = self && capture && self->m_isInterviewActive && !self->m_isStartingSession &&
                         !self->m_isStopping && !capture->isCapturing();
    if (restart) {
        // Each await is followed by fresh checks, since the session may be stopped or the
        // controller destroyed while capture goes down.
        co_await capture->stop();
        if (self && capture && self->m_isInterviewActive && !self->m_isStopping)
            co_await capture->start();
    }
    if (!self)
        co_return;
    // Audio counts as back when permission is granted and either no session is live or capture is
    // running. Otherwise the warning carries the capture's status message when it has one.
    if (capture && capture->hasPermission() && (!self->m_isInterviewActive || capture->isCapturing()))
        qCInfo(lcEngine).noquote() << QStringLiteral("✅ Audio is back");
    else
        qCWarning(lcEngine).noquote() << QStringLiteral("⚠️ Audio still unavailable") +
                                             (capture && !capture->statusMessage().isEmpty()
                                                  ? QStringLiteral(": ") + capture->statusMessage()
                                                  : QString());
    self->setRetryingAudio(false);
    emit self->audioRetried();
}

void InterviewController::dismissScreenShareNotice() {
    // The dismissal is stored in the profile, so beginLocalStart does not show the notice again.
    m_profileManager->setScreenShareNoticeDismissed(true);
    setShowScreenShareNotice(false);
}

// ---------------------------------------------------------------- saving

void InterviewController::saveCurrentSession() {
    if (m_conversation->isEmpty())
        return;
    // Rebuilt from the whole conversation on each call rather than appended to.
    InterviewSession session;
    session.id = m_liveSessionId;
    // A name the user gave the live session in the history stays.
    for (const InterviewSession& saved : m_sessionManager->sessions()) {
        if (saved.id == session.id)
            session.sessionName = saved.sessionName;
    }
    for (const ConversationEntry& entry : m_conversation->entries()) {
        QAPair pair;
        pair.question = entry.question;
        pair.answer = entry.answer;
        // Each pair's mode is judged from its question and answer against the modes used in this
        // session.
        pair.mode =
            QuestionHeuristics::determineMode(entry.question, entry.answer, m_modes->modesUsedInSession());
        session.conversationHistory.append(pair);
    }
    // Resume context takes precedence over manual context. Manual context is cut to its first 50
    // graphemes and always followed by three dots, so a 120-character note is stored as 50
    // graphemes plus "...". A missing manual context leaves only the label and the dots.
    if (m_context && m_context->hasContext()) {
        if (m_context->resumeProfile())
            session.contextUsed = QStringLiteral("Resume context active");
        else
            session.contextUsed =
                QStringLiteral("Manual context: ") +
                graphemetext::prefix(m_context->manualContext().value_or(ManualContext()).freeformContext,
                                     50) +
                QStringLiteral("...");
    }
    session.questionCount = session.conversationHistory.size();
    session.modesUsed = m_modes->modesUsedInSessionList();
    m_sessionManager->saveSession(session);
    qCInfo(lcEngine).noquote()
        << QStringLiteral("💾 Session autosaved: %1 questions").arg(session.questionCount);
}

void InterviewController::autosaveSession() {
    // Queued, so the save runs from the event loop after the current call returns; each recorded
    // answer queues its own save.
    QMetaObject::invokeMethod(this, &InterviewController::saveCurrentSession, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- transcription intake

QCoro::Task<> InterviewController::processTranscription(QString text) {
    // Late texts of a stopped session (transcriptions still in flight) are not questions any more.
    if (!m_isInterviewActive) {
        emit transcriptionHandled(text);
        co_return;
    }
    // In Coding mode, spoken text is only buffered by the mode machine; it is not classified or
    // answered here.
    if (m_modes->activeMode() == ListeningMode::Coding) {
        m_modes->bufferTranscription(text);
        emit transcriptionHandled(text);
        co_return;
    }

    // The latest answered pair lets the classifier judge the text against what was just asked; an
    // empty conversation passes none.
    std::optional<TranscriptionClassifier::LastQA> lastQA;
    if (!m_conversation->isEmpty())
        lastQA =
            TranscriptionClassifier::LastQA{m_conversation->last().question, m_conversation->last().answer};
    const quint64 serial = m_conversationSerial;
    const QPointer<InterviewController> self(this);
    const QPointer<TranscriptionClassifier> classifier = m_classifier;
    // Without a classifier, the text is treated as a new question with confidence 0.5, and
    // shouldProcess still decides on it.
    TranscriptionClassification classification{TranscriptionCategory::newQuestion, 0.5};
    if (classifier)
        classification = co_await classifier->classify(text, lastQA);
    if (!self)
        co_return;
    // Checked again after the await: a stop or a restart during classification ends this text
    // here.
    if (!m_isInterviewActive || serial != m_conversationSerial) {
        emit transcriptionHandled(text);
        co_return;
    }

    const QString category = transcriptionCategoryName(classification.category);
    if (!TranscriptionClassifier::shouldProcess(classification)) {
        qCInfo(lcEngine).noquote() << QStringLiteral("⏭️ IGNORED: '%1' → %2").arg(text, category);
        emit transcriptionHandled(text);
        co_return;
    }
    qCInfo(lcEngine).noquote() << QStringLiteral("✅ PROCESSING: '%1' → %2").arg(text, category);

    // A pending hold finalization locks the hold and sends this text as the hold's question. The
    // send task is started before transcriptionHandled is emitted and awaited after it, so
    // listeners hear of the text while the answer is still coming.
    if (m_modes->holdFinalizationPending()) {
        m_modes->lockHold();
        setStreamingQuestion(text);
        QCoro::Task<> send = sendQuestion(text, QuestionKind::Hold, false);
        emit transcriptionHandled(text);
        co_await std::move(send);
        co_return;
    }
    // The mode can change during classification, so Coding is checked again; a locked hold takes
    // no further questions.
    if (m_modes->holdModeLocked() || m_modes->activeMode() == ListeningMode::Coding) {
        emit transcriptionHandled(text);
        co_return;
    }
    m_modes->setCurrentTranscription(text);
    // Outside Auto mode, the text is only stored as the current transcription, and no answer is
    // requested.
    if (m_modes->activeMode() != ListeningMode::Auto) {
        emit transcriptionHandled(text);
        co_return;
    }
    setStreamingQuestion(text);
    // An introduction request counts only until an introduction has completed; later ones are
    // answered as ordinary questions.
    const bool introduction = QuestionHeuristics::isIntroductionRequest(text) && !m_hasGivenIntroduction;
    QCoro::Task<> send = sendQuestion(text, QuestionKind::Auto, introduction);
    qCInfo(lcEngine).noquote() << QStringLiteral("✅ AUTO MODE: Sent transcription to AI");
    emit transcriptionHandled(text);
    co_await std::move(send);
}

// ---------------------------------------------------------------- answer requests

QString InterviewController::preferredLanguage() const {
    return m_profileManager->profile().preferredLanguage;
}

// Each call starts with nextRequest, and the outcome is Failed when there is no chat. Before the
// request goes to the chat, it is completed with the stored candidate context and the profile's
// resume text and name.
QCoro::Task<GenerationOutcome> InterviewController::requestAnswer(AnswerRequest request) {
    nextRequest();
    const QPointer<OpenAIChat> chat = m_aiChat;
    if (!chat)
        co_return GenerationOutcome::Failed;
    if (m_context)
        request.context = CandidateContext::fromStore(*m_context).toJson();
    const UserProfile profile = m_profileManager->profile();
    request.settingsResumeText = profile.resumeText;
    request.settingsName = profile.name;
    co_return co_await chat->getAnswer(std::move(request));
}

QCoro::Task<std::optional<GenerationOutcome>>
InterviewController::answerInConversation(AnswerRequest request) {
    // Captured before awaiting, so an answer that finishes after a restart or sign-out can be
    // recognised.
    const quint64 serial = m_conversationSerial;
    const QPointer<InterviewController> self(this);
    QCoro::Task<GenerationOutcome> answering = requestAnswer(std::move(request));
    const GenerationOutcome outcome = co_await std::move(answering);
    // nullopt tells the caller to do nothing: either the controller is gone, or the conversation
    // changed and Cancelled has already been emitted.
    if (!self)
        co_return std::nullopt;
    // An answer to the conversation a new start has wiped is nobody's answer.
    if (serial != m_conversationSerial) {
        emit answerHandled(GenerationOutcome::Cancelled);
        co_return std::nullopt;
    }
    co_return outcome;
}

// Unlike sendQuestion, this always includes the recent context and the interview canon and never
// marks an introduction. In Coding mode, the request asks for code in the profile's preferred
// language.
AnswerRequest InterviewController::repeatRequest(const QString& question) const {
    AnswerRequest request;
    request.question = question;
    request.recentContext =
        SmartContextBuilder::buildSmartContext(m_conversation->entries(), m_projectsTracked, question);
    request.projectContext = SmartContextBuilder::buildProjectContext(m_projectsTracked);
    request.interviewCanon = m_interviewCanon;
    if (m_modes->activeMode() == ListeningMode::Coding) {
        request.isCodingMode = true;
        request.codingLanguage = preferredLanguage();
    }
    return request;
}

QString InterviewController::currentAnswerText() const {
    return m_aiChat ? m_aiChat->answer() : QString();
}

void InterviewController::trackProjects(const QString& answer) {
    // The tracked list is handed to extractProjectNames together with the answer, and the result
    // is published as the new tracked projects.
    QStringList projects = m_projectsTracked;
    QuestionHeuristics::extractProjectNames(answer, projects);
    setProjectsTracked(projects);
}

void InterviewController::recordAnswer(const QString& question, const QString& answer,
                                       const QList<QImage>& screenshots) {
    // Stamped with the current time and autosaved through a queued save.
    m_conversation->append(ConversationEntry{question, answer, QDateTime::currentDateTime(), screenshots});
    autosaveSession();
}

void InterviewController::keepAnswer(const QString& question, const QList<QImage>& screenshots) {
    // Takes the answer from the chat's current text rather than from a parameter, so it must be
    // called while that text still belongs to this question.
    const QString answer = currentAnswerText();
    trackProjects(answer);
    recordAnswer(question, answer, screenshots);
    setStreamingQuestion(QString());
}

QCoro::Task<> InterviewController::sendQuestion(QString question, QuestionKind kind, bool isIntroduction) {
    AnswerRequest request;
    request.question = question;
    request.projectContext = SmartContextBuilder::buildProjectContext(m_projectsTracked);
    // An introduction goes out without canon or recent context. Other questions carry both, built
    // from the conversation before this answer is added.
    if (isIntroduction) {
        qCInfo(lcEngine).noquote() << QStringLiteral("🎯 INTRODUCTION REQUEST DETECTED");
        request.isIntroduction = true;
    } else {
        request.interviewCanon = m_interviewCanon;
        request.recentContext =
            SmartContextBuilder::buildSmartContext(m_conversation->entries(), m_projectsTracked, question);
    }

    QCoro::Task<std::optional<GenerationOutcome>> answering = answerInConversation(std::move(request));
    const std::optional<GenerationOutcome> answered = co_await std::move(answering);
    if (!answered)
        co_return;
    const GenerationOutcome outcome = *answered;

    if (outcome == GenerationOutcome::Completed) {
        const QString answer = currentAnswerText();
        // For an introduction, the canon is taken from the answer, and hasGivenIntroduction is set
        // so later introduction requests are treated as ordinary questions.
        if (isIntroduction)
            setInterviewCanon(QuestionHeuristics::extractInterviewCanon(answer));
        trackProjects(answer);
        if (isIntroduction)
            setHasGivenIntroduction(true);
        recordAnswer(question, answer, {});
        setStreamingQuestion(QString());
        // Only Auto questions clear the current transcription; Hold questions leave it.
        if (kind == QuestionKind::Auto)
            m_modes->setCurrentTranscription(QString());
        if (isIntroduction)
            qCInfo(lcEngine).noquote() << QStringLiteral("📝 Interview canon stored: ") + m_interviewCanon;
    } else if (outcome == GenerationOutcome::Failed) {
        m_editor->setLastFailedQuestion(question);
    }
    if (kind == QuestionKind::Hold && outcome != GenerationOutcome::Cancelled)
        qCInfo(lcEngine).noquote() << QStringLiteral(
            "🟠 HOLD MODE: Sent finalized transcription and now MUTED");
    // Emitted for every outcome that reaches here, after the conversation and the Retry state
    // reflect it.
    emit answerHandled(outcome);
}

// ---------------------------------------------------------------- published values

const QList<ConversationEntry>& InterviewController::conversationEntries() const {
    return m_conversation->entries();
}

// These getters return an empty or zero value when their source object is absent.
QString InterviewController::liveAnswer() const {
    return m_aiChat ? m_aiChat->answer() : QString();
}

bool InterviewController::isGenerating() const {
    return m_aiChat && m_aiChat->isGenerating();
}

QString InterviewController::generationError() const {
    // A missing error message reads as an empty string.
    return m_aiChat ? m_aiChat->errorMessage().value_or(QString()) : QString();
}

double InterviewController::audioLevel() const {
    return m_audioCapture ? m_audioCapture->audioLevel() : 0.0;
}

bool InterviewController::needsPermission() const {
    // Without a capture object, no permission is reported as needed.
    return m_audioCapture && !m_audioCapture->hasPermission();
}

QString InterviewController::audioLostNotice() const {
    return m_transcriber ? m_transcriber->lastError() : QString();
}

QString InterviewController::partialTranscription() const {
    return m_transcriber ? m_transcriber->partialText() : QString();
}

AudioSourceModel* InterviewController::audioSources() const {
    return m_audioCapture ? m_audioCapture->sources() : nullptr;
}

// ---------------------------------------------------------------- setters

void InterviewController::setInterviewActive(bool active) {
    updateProperty(*this, m_isInterviewActive, active, &InterviewController::isInterviewActiveChanged);
}

void InterviewController::setStartingSession(bool starting) {
    updateProperty(*this, m_isStartingSession, starting, &InterviewController::isStartingSessionChanged);
}

void InterviewController::setStreamingQuestion(const QString& text) {
    updateProperty(*this, m_streamingQuestion, text, &InterviewController::streamingQuestionChanged);
}

void InterviewController::setStreamingAnswer(const QString& text) {
    updateProperty(*this, m_streamingAnswer, text, &InterviewController::streamingAnswerChanged);
}

void InterviewController::setHasGivenIntroduction(bool given) {
    updateProperty(*this, m_hasGivenIntroduction, given, &InterviewController::hasGivenIntroductionChanged);
}

void InterviewController::setInterviewCanon(const QString& canon) {
    updateProperty(*this, m_interviewCanon, canon, &InterviewController::interviewCanonChanged);
}

void InterviewController::setProjectsTracked(const QStringList& projects) {
    updateProperty(*this, m_projectsTracked, projects, &InterviewController::projectsTrackedChanged);
}

void InterviewController::setRetryingAudio(bool retrying) {
    updateProperty(*this, m_isRetryingAudio, retrying, &InterviewController::isRetryingAudioChanged);
}

void InterviewController::setShowScreenShareNotice(bool show) {
    // Raised by beginLocalStart, and lowered by dismissScreenShareNotice and by sign-out.
    updateProperty(*this, m_showScreenShareNotice, show, &InterviewController::showScreenShareNoticeChanged);
}

void InterviewController::setShowAutoIntro(bool show) {
    // Raised by toggleSession unless the profile opts out, and lowered by confirmAutoIntro,
    // cancelAutoIntro and sign-out.
    updateProperty(*this, m_showAutoIntro, show, &InterviewController::showAutoIntroChanged);
}
