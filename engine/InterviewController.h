#pragma once

#include "answers/GenerationOutcome.h"
#include "backend/AnswerRequest.h"
#include "backend/AuthManager.h"
#include "context/ProfileManager.h"
#include "engine/AddContextModel.h"
#include "engine/ConversationEditor.h"
#include "engine/ConversationEntry.h"
#include "engine/ConversationModel.h"
#include "engine/InterviewLabels.h"
#include "engine/ListeningMode.h"
#include "engine/ListeningModeMachine.h"
#include "history/SessionManager.h"
#include "speech/AudioSourceModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqml.h>
#include <optional>

class AudioCapture;
class InterviewContext;
class OpenAIChat;
class ScreenshotManager;
class TranscriptionClassifier;
class WhisperTranscriber;

// The live interview behind the main overlay: it starts and stops the session, routes every
// finished transcription by the listening mode, sends accepted questions with the context built
// from the conversation so far, records each completed answer and autosaves the conversation.
// The listening modes (`modes`), the editing of the conversation (`editor`) and the texts the
// overlay shows (`labels`) are objects of their own that the views bind to. All state lives on
// the main thread; the services are shared with the application, the stores are its own.
class InterviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The interview controller is created by the application")

    // Live interview state.
    Q_PROPERTY(ListeningModeMachine* modes READ modes CONSTANT)
    Q_PROPERTY(bool isInterviewActive READ isInterviewActive NOTIFY isInterviewActiveChanged)
    Q_PROPERTY(bool isStartingSession READ isStartingSession NOTIFY isStartingSessionChanged)
    Q_PROPERTY(ConversationModel* conversationHistory READ conversation CONSTANT)
    Q_PROPERTY(QString streamingQuestion READ streamingQuestion NOTIFY streamingQuestionChanged)
    Q_PROPERTY(QString streamingAnswer READ streamingAnswer NOTIFY streamingAnswerChanged)
    Q_PROPERTY(bool hasGivenIntroduction READ hasGivenIntroduction NOTIFY hasGivenIntroductionChanged)
    Q_PROPERTY(QString interviewCanon READ interviewCanon NOTIFY interviewCanonChanged)
    Q_PROPERTY(QStringList projectsTracked READ projectsTracked NOTIFY projectsTrackedChanged)
    Q_PROPERTY(AddContextModel* addContext READ addContext CONSTANT)

    // Editing (the conversation list's rows).
    Q_PROPERTY(ConversationEditor* editor READ editor CONSTANT)

    // The AUTO introduction, shown at a Start.
    Q_PROPERTY(bool showAutoIntro READ showAutoIntro NOTIFY showAutoIntroChanged)

    // The generator's live state, for the streaming row.
    Q_PROPERTY(QString liveAnswer READ liveAnswer NOTIFY liveAnswerChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString generationError READ generationError NOTIFY generationErrorChanged)

    // The texts and switches derived from the state above.
    Q_PROPERTY(InterviewLabels* labels READ labels CONSTANT)

    // Audio meter, the capture's health and the failures the user must see.
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool needsPermission READ needsPermission NOTIFY needsPermissionChanged)
    Q_PROPERTY(bool isRetryingAudio READ isRetryingAudio NOTIFY isRetryingAudioChanged)
    Q_PROPERTY(QString audioLostNotice READ audioLostNotice NOTIFY audioLostNoticeChanged)
    // The words heard so far of the utterance being spoken, shown until its final text replaces
    // them; nothing is classified or answered from them.
    Q_PROPERTY(QString partialTranscription READ partialTranscription NOTIFY partialTranscriptionChanged)
    Q_PROPERTY(bool showScreenShareNotice READ showScreenShareNotice NOTIFY showScreenShareNoticeChanged)
    // What capture can record and what it records, for the source pickers; null without capture.
    Q_PROPERTY(AudioSourceModel* audioSources READ audioSources CONSTANT)

    // The stores this view owns, for the history browser and the settings.
    Q_PROPERTY(ProfileManager* profileManager READ profileManager CONSTANT)
    Q_PROPERTY(SessionManager* sessionManager READ sessionManager CONSTANT)

public:
    // `sessionsDirectory` empty: the per-user sessions folder. The services may be null (then
    // the part that needs them does nothing); they must outlive this object or be QObject-owned.
    InterviewController(AudioCapture* audioCapture, WhisperTranscriber* transcriber, OpenAIChat* aiChat,
                        InterviewContext* context, TranscriptionClassifier* classifier,
                        AuthManager* authManager, const QString& sessionsDirectory = QString(),
                        QObject* parent = nullptr);
    ~InterviewController() override;

    // A time of day as "h:mm AM/PM", as the conversation rows show it.
    Q_INVOKABLE static QString formatTime(const QDateTime& date);

    ListeningModeMachine* modes() const { return m_modes; }
    bool isInterviewActive() const { return m_isInterviewActive; }
    bool isStartingSession() const { return m_isStartingSession; }
    ConversationModel* conversation() const { return m_conversation; }
    const QList<ConversationEntry>& conversationEntries() const;
    QString streamingQuestion() const { return m_streamingQuestion; }
    QString streamingAnswer() const { return m_streamingAnswer; }
    bool hasGivenIntroduction() const { return m_hasGivenIntroduction; }
    QString interviewCanon() const { return m_interviewCanon; }
    QStringList projectsTracked() const { return m_projectsTracked; }
    AddContextModel* addContext() const { return m_addContext; }

    ConversationEditor* editor() const { return m_editor; }

    bool showAutoIntro() const { return m_showAutoIntro; }

    QString liveAnswer() const;
    bool isGenerating() const;
    QString generationError() const;

    InterviewLabels* labels() const { return m_labels; }

    double audioLevel() const;
    // The sound server or its monitor of the output could not be reached, as last checked.
    bool needsPermission() const;
    bool isRetryingAudio() const { return m_isRetryingAudio; }
    // The transcriber's notice that an utterance was lost; empty when there is none.
    QString audioLostNotice() const;
    QString partialTranscription() const;
    bool showScreenShareNotice() const { return m_showScreenShareNotice; }
    // This session's capture has begun to start, so its status texts are about this session.
    bool hasCaptureStartBegun() const { return m_captureStartBegun; }
    // Whether a whole-screen share shows the panels (no way to exclude them here). When it does,
    // the first Start says so once.
    void setPanelsShowInScreenShares(bool shown) { m_panelsShowInScreenShares = shown; }
    // The id every save of the live (or last) interview is written under.
    QUuid liveSessionId() const { return m_liveSessionId; }
    AudioSourceModel* audioSources() const;

    ProfileManager* profileManager() const { return m_profileManager; }
    SessionManager* sessionManager() const { return m_sessionManager; }
    ScreenshotManager* screenshotManager() const { return m_screenshotManager; }
    AuthManager* authManager() const { return m_authManager; }

    // Lifecycle.
    Q_INVOKABLE void setupView();
    // The Start/Stop button.
    Q_INVOKABLE void toggleSession();
    // The AUTO introduction's "Start Session" and "Cancel".
    Q_INVOKABLE void confirmAutoIntro(bool neverShowAgain = false);
    Q_INVOKABLE void cancelAutoIntro();
    // Brings up a live session; `retried` marks a second attempt and changes nothing locally.
    QCoro::Task<> startInterviewSession(bool retried = false);
    Q_INVOKABLE void stopInterviewSession();
    Q_INVOKABLE void saveCurrentSession();
    Q_INVOKABLE void autosaveSession();
    // Checks the sound server again and, in a live session whose capture is not running,
    // restarts the capture in place.
    Q_INVOKABLE void retryAudio();
    Q_INVOKABLE void dismissScreenShareNotice();
    // Signing out (or a login that expired for good) ends the live interview as Stop does,
    // saving it first, and leaves nothing of it for the next sign-in.
    Q_INVOKABLE void endInterviewForSignOut();

    // One finished transcription; the transcriber's callback runs it and does not wait.
    QCoro::Task<> processTranscription(QString text);

    // The sends of the listening modes: CODING enters CODING or sends its batch, Send Now sends the
    // text shown in AUTO; a screenshot joins the CODING batch.
    Q_INVOKABLE void handleCodingModeClick();
    Q_INVOKABLE void manualSendInAutoMode();
    Q_INVOKABLE void handleScreenshotCapture();

    // The answering the editor's regenerations and retries go through.
    // Sends `request` with the candidate context and the profile's settings filled in.
    QCoro::Task<GenerationOutcome> requestAnswer(AnswerRequest request);
    // The request's outcome, or nothing when there is nobody left to act on it: the controller is
    // gone, or a new start wiped the conversation (then the send is reported as cancelled).
    QCoro::Task<std::optional<GenerationOutcome>> answerInConversation(AnswerRequest request);
    // The request of a question answered again (regeneration, retry): CODING or ordinary, without
    // its screenshots.
    AnswerRequest repeatRequest(const QString& question) const;
    // Keeps the completed answer to `question`: projects, the conversation entry, the streaming row.
    void keepAnswer(const QString& question, const QList<QImage>& screenshots);
    void setStreamingQuestion(const QString& text);
    // A new request ends whatever the previous one was waiting for.
    quint64 nextRequest() { return ++m_requestSerial; }
    quint64 requestSerial() const { return m_requestSerial; }
    // Bumped by every start: work begun for an earlier conversation never touches the new one.
    quint64 conversationSerial() const { return m_conversationSerial; }

signals:
    void isInterviewActiveChanged();
    void isStartingSessionChanged();
    // A stop has wound the capture down.
    void stopFinished();
    void streamingQuestionChanged();
    void streamingAnswerChanged();
    void hasGivenIntroductionChanged();
    void interviewCanonChanged();
    void projectsTrackedChanged();
    void showAutoIntroChanged();
    void liveAnswerChanged();
    void isGeneratingChanged();
    void generationErrorChanged();
    void isRetryingAudioChanged();
    void audioLevelChanged();
    void needsPermissionChanged();
    void audioLostNoticeChanged();
    void partialTranscriptionChanged();
    void showScreenShareNoticeChanged();

    // A send of any kind has acted on how its generation ended.
    void answerHandled(GenerationOutcome outcome);
    // A transcription has been routed (buffered, dropped, shown or handed to a send).
    void transcriptionHandled(const QString& text);
    // A retry of the audio has finished (whatever its outcome).
    void audioRetried();

private:
    enum class QuestionKind { Auto, Hold };

    QString preferredLanguage() const;
    QString currentAnswerText() const;
    void recordAnswer(const QString& question, const QString& answer, const QList<QImage>& screenshots);
    void trackProjects(const QString& answer);

    QCoro::Task<> sendQuestion(QString question, QuestionKind kind, bool isIntroduction);
    QCoro::Task<> sendCodingBatch(QString question);
    QCoro::Task<> finishStop();
    QCoro::Task<> captureScreenshot();
    QCoro::Task<> runAudioRetry();
    void stopAndSave();
    void beginLocalStart();
    // Empties the live conversation and everything that belongs to it.
    void wipeConversation();
    void sendCodingBatchNow();
    void setInterviewActive(bool active);
    void setStartingSession(bool starting);
    void setStreamingAnswer(const QString& text);
    void setHasGivenIntroduction(bool given);
    void setInterviewCanon(const QString& canon);
    void setProjectsTracked(const QStringList& projects);
    void setShowAutoIntro(bool show);
    void setRetryingAudio(bool retrying);
    void setShowScreenShareNotice(bool show);

    QPointer<AudioCapture> m_audioCapture;
    QPointer<WhisperTranscriber> m_transcriber;
    QPointer<OpenAIChat> m_aiChat;
    QPointer<InterviewContext> m_context;
    QPointer<TranscriptionClassifier> m_classifier;
    QPointer<AuthManager> m_authManager;
    ProfileManager* m_profileManager = nullptr;
    SessionManager* m_sessionManager = nullptr;
    ScreenshotManager* m_screenshotManager = nullptr;
    ConversationModel* m_conversation = nullptr;
    AddContextModel* m_addContext = nullptr;
    ListeningModeMachine* m_modes = nullptr;
    ConversationEditor* m_editor = nullptr;
    InterviewLabels* m_labels = nullptr;

    bool m_isViewSetUp = false;
    bool m_isInterviewActive = false;
    bool m_isStartingSession = false;
    QString m_streamingQuestion;
    QString m_streamingAnswer;
    bool m_hasGivenIntroduction = false;
    QString m_interviewCanon;
    QStringList m_projectsTracked;

    bool m_isRetryingAudio = false;
    bool m_panelsShowInScreenShares = false;
    bool m_showScreenShareNotice = false;
    QUuid m_liveSessionId;
    // A stop still winding the capture down; a new start waits for it.
    bool m_isStopping = false;
    bool m_captureStartBegun = false;

    bool m_showAutoIntro = false;

    quint64 m_conversationSerial = 0;
    quint64 m_requestSerial = 0;
};
