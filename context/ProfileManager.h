#pragma once

#include "context/ResumeTextReader.h"
#include "context/UserProfile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <optional>

// Keeps the user's interview defaults in the settings store, the three "never show again" guide
// flags, and the logic behind the settings screen's actions.
class ProfileManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ nameText WRITE setName NOTIFY profileChanged)
    Q_PROPERTY(bool hasName READ hasName NOTIFY profileChanged)
    Q_PROPERTY(
        QString preferredLanguage READ preferredLanguage WRITE setPreferredLanguage NOTIFY profileChanged)
    Q_PROPERTY(QString resumeText READ resumeTextValue NOTIFY profileChanged)
    Q_PROPERTY(bool hasResumeText READ hasResumeText NOTIFY profileChanged)
    Q_PROPERTY(int resumeCharacterCount READ resumeCharacterCount NOTIFY profileChanged)
    Q_PROPERTY(QString resumeError READ resumeErrorText NOTIFY resumeErrorChanged)
    Q_PROPERTY(bool isExtractingResume READ isExtractingResume NOTIFY isExtractingResumeChanged)
    Q_PROPERTY(
        bool neverShowAutoIntro READ neverShowAutoIntro WRITE setNeverShowAutoIntro NOTIFY guideFlagsChanged)
    Q_PROPERTY(
        bool neverShowHoldIntro READ neverShowHoldIntro WRITE setNeverShowHoldIntro NOTIFY guideFlagsChanged)
    Q_PROPERTY(bool neverShowCodingGuide READ neverShowCodingGuide WRITE setNeverShowCodingGuide NOTIFY
                   guideFlagsChanged)
    Q_PROPERTY(QStringList languages READ languages CONSTANT)
    Q_PROPERTY(QStringList resumeNameFilters READ resumeNameFilters CONSTANT)

public:
    static inline const QString kStorageKey = QStringLiteral("rov.evavazoz.userProfile");
    static inline const QString kNeverShowAutoIntro = QStringLiteral("neverShowAutoIntro");
    static inline const QString kNeverShowHoldIntro = QStringLiteral("neverShowHoldIntro");
    static inline const QString kNeverShowCodingGuide = QStringLiteral("neverShowCodingGuide");
    static inline const QString kScreenShareNoticeDismissed = QStringLiteral("screenShareNoticeDismissed");

    // Loads the stored profile, or the default one when nothing usable is stored.
    explicit ProfileManager(QObject* parent = nullptr);
    ~ProfileManager() override;

    const UserProfile& profile() const { return m_profile; }
    // Replaces the profile in memory; call save() to keep it.
    void setProfile(const UserProfile& profile);

    Q_INVOKABLE void save();
    // Back to the defaults, and the stored entry removed. The guide flags stay as they are.
    Q_INVOKABLE void reset();

    // The settings screen's actions; each saves at once.
    void setName(const QString& name); // an empty text means no name
    void setPreferredLanguage(const QString& language);
    // Saves the trimmed text as the default resume; false (and nothing changes) when it is blank.
    Q_INVOKABLE bool savePastedResume(const QString& text);
    Q_INVOKABLE void removeDefaultResume();
    // Shows every mode guide again.
    Q_INVOKABLE void resetModeInstructions();

    // Reads a file as the new default resume; a failure lands in `resumeError` and the old
    // resume stays.
    QCoro::Task<> uploadDefaultResume(QString path);
    Q_INVOKABLE void importDefaultResume(const QUrl& fileUrl);
    // Ends a running upload; the old resume stays and no error is shown.
    Q_INVOKABLE void cancelDefaultResumeUpload();
    Q_INVOKABLE void clearResumeError();

    const std::optional<QString>& resumeError() const { return m_resumeError; }
    // The default resume's length in characters as people count them.
    int resumeCharacterCount() const;
    bool isExtractingResume() const { return m_isExtracting; }

    bool neverShowAutoIntro() const { return guideFlag(kNeverShowAutoIntro); }
    bool neverShowHoldIntro() const { return guideFlag(kNeverShowHoldIntro); }
    bool neverShowCodingGuide() const { return guideFlag(kNeverShowCodingGuide); }
    void setNeverShowAutoIntro(bool value) { setGuideFlag(kNeverShowAutoIntro, value); }
    void setNeverShowHoldIntro(bool value) { setGuideFlag(kNeverShowHoldIntro, value); }
    void setNeverShowCodingGuide(bool value) { setGuideFlag(kNeverShowCodingGuide, value); }
    // The notice that a whole-screen share shows the panels was read and put away for good.
    bool screenShareNoticeDismissed() const { return guideFlag(kScreenShareNoticeDismissed); }
    void setScreenShareNoticeDismissed(bool value) { setGuideFlag(kScreenShareNoticeDismissed, value); }

    // The languages the settings offer for code answers, in menu order.
    static QStringList languages();
    static QStringList resumeNameFilters() { return ResumeTextReader::dialogNameFilters(); }

    void setResumeReaderOptions(const ResumeTextReader::Options& options) { m_readerOptions = options; }

signals:
    void profileChanged();
    void resumeErrorChanged();
    void isExtractingResumeChanged();
    void guideFlagsChanged();

private:
    QString nameText() const { return m_profile.name.value_or(QString()); }
    bool hasName() const { return m_profile.name.has_value(); }
    QString preferredLanguage() const { return m_profile.preferredLanguage; }
    QString resumeTextValue() const { return m_profile.resumeText.value_or(QString()); }
    bool hasResumeText() const { return m_profile.resumeText.has_value(); }
    QString resumeErrorText() const { return m_resumeError.value_or(QString()); }

    void setResumeError(const std::optional<QString>& error);
    void setExtracting(bool extracting);
    static bool guideFlag(const QString& key);
    void setGuideFlag(const QString& key, bool value);
    void load();

    UserProfile m_profile;
    std::optional<QString> m_resumeError;
    bool m_isExtracting = false;
    quint64 m_uploadSerial = 0;
    CancelToken m_uploadCancel;
    ResumeTextReader::Options m_readerOptions;
};
