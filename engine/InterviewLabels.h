#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

class AudioCapture;
class InterviewContext;
class InterviewController;

// The texts and switches the overlay shows, derived from the live interview's state: the status
// line, the buttons' labels and whether they act, the HOLD banner, the composer's title and the
// context badge. It holds no state of its own beyond what it last announced, so every property
// tells of its own change only.
class InterviewLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The overlay's labels belong to the interview controller")

    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(
        int codingBufferQuestionCount READ codingBufferQuestionCount NOTIFY codingBufferQuestionCountChanged)
    Q_PROPERTY(QString codingButtonLabel READ codingButtonLabel NOTIFY codingButtonLabelChanged)
    Q_PROPERTY(QString holdButtonLabel READ holdButtonLabel NOTIFY holdButtonLabelChanged)
    Q_PROPERTY(QString modeBannerText READ modeBannerText NOTIFY modeBannerTextChanged)
    Q_PROPERTY(QString startButtonLabel READ startButtonLabel NOTIFY startButtonLabelChanged)
    Q_PROPERTY(bool canSendNow READ canSendNow NOTIFY canSendNowChanged)
    Q_PROPERTY(QString screenshotButtonLabel READ screenshotButtonLabel NOTIFY screenshotButtonLabelChanged)
    Q_PROPERTY(bool canCaptureScreenshot READ canCaptureScreenshot NOTIFY canCaptureScreenshotChanged)
    Q_PROPERTY(QString screenshotHelpText READ screenshotHelpText NOTIFY screenshotHelpTextChanged)
    Q_PROPERTY(QString composerTitle READ composerTitle NOTIFY composerTitleChanged)
    Q_PROPERTY(bool isAudioInterrupted READ isAudioInterrupted NOTIFY isAudioInterruptedChanged)
    Q_PROPERTY(bool offersAudioRetry READ offersAudioRetry NOTIFY offersAudioRetryChanged)
    Q_PROPERTY(bool hasCandidateContext READ hasCandidateContext NOTIFY candidateContextChanged)
    Q_PROPERTY(QString contextBadgeIcon READ contextBadgeIcon NOTIFY candidateContextChanged)
    Q_PROPERTY(QString contextBadgeText READ contextBadgeText NOTIFY candidateContextChanged)

public:
    // `interview` owns this object; the capture and the context may be null.
    InterviewLabels(const InterviewController& interview, AudioCapture* audioCapture,
                    InterviewContext* context, QObject* parent = nullptr);

    QString statusText() const;
    int codingBufferQuestionCount() const;
    QString codingButtonLabel() const;
    QString holdButtonLabel() const;
    QString modeBannerText() const;
    QString startButtonLabel() const;
    bool canSendNow() const;
    QString screenshotButtonLabel() const;
    bool canCaptureScreenshot() const;
    QString screenshotHelpText() const;
    QString composerTitle() const;
    // Live, started, and yet no audio is arriving (the capture failed, broke or reconnects);
    // the status line then shows the capture's own words.
    bool isAudioInterrupted() const;
    // "Retry audio" is offered: audio is unavailable, or a live session's capture is not running.
    bool offersAudioRetry() const;
    bool hasCandidateContext() const;
    QString contextBadgeIcon() const;
    QString contextBadgeText() const;

signals:
    void statusTextChanged();
    void codingBufferQuestionCountChanged();
    void codingButtonLabelChanged();
    void holdButtonLabelChanged();
    void modeBannerTextChanged();
    void startButtonLabelChanged();
    void canSendNowChanged();
    void screenshotButtonLabelChanged();
    void canCaptureScreenshotChanged();
    void screenshotHelpTextChanged();
    void composerTitleChanged();
    void isAudioInterruptedChanged();
    void offersAudioRetryChanged();
    void candidateContextChanged();

private:
    // Announces each text and switch whose value has changed since it was last announced.
    void refresh();

    struct Values {
        QString statusText;
        int codingBufferQuestionCount = 0;
        QString codingButtonLabel;
        QString holdButtonLabel;
        QString modeBannerText;
        QString startButtonLabel;
        bool canSendNow = false;
        QString screenshotButtonLabel;
        bool canCaptureScreenshot = false;
        QString screenshotHelpText;
        QString composerTitle;
        bool isAudioInterrupted = false;
        bool offersAudioRetry = false;
    };
    Values current() const;

    const InterviewController& m_interview;
    QPointer<AudioCapture> m_audioCapture;
    QPointer<InterviewContext> m_context;
    Values m_announced;
};
