/*
 * Keeps the UserProfile in memory, stored as JSON under one settings key, while each guide flag is
 * a separate boolean setting read straight from the store on each access. Each settings action
 * copies the profile, changes one field, passes it through setProfile, which emits profileChanged
 * only on a real change, and then saves. Default-resume uploads run as coroutines through
 * DefaultResumeExtractor; each bumps a serial and replaces the cancel token, and after the await a
 * destroyed manager or a newer serial ends the task without effect.
 */
#include "context/ProfileManager.h"

#include "context/ContextLog.h"
#include "context/DefaultResumeExtractor.h"
#include "text/GraphemeText.h"

#include <QPointer>
#include <QSettings>

ProfileManager::ProfileManager(QObject* parent)
    : QObject(parent) {
    load();
}

ProfileManager::~ProfileManager() {
    m_uploadCancel.cancel();
}

// A missing key or data that fromJson cannot decode both give the default profile.
void ProfileManager::load() {
    QSettings settings;
    const QVariant stored = settings.value(kStorageKey);
    std::optional<UserProfile> profile;
    if (stored.isValid())
        profile = UserProfile::fromJson(stored.toByteArray());
    if (profile) {
        m_profile = *profile;
        qCInfo(lcContext).noquote() << QStringLiteral("✅ Profile loaded: ") + m_profile.preferredLanguage;
    } else {
        // Undecodable data is left in place; the next save overwrites it.
        m_profile = UserProfile::defaultProfile();
        qCInfo(lcContext).noquote() << QStringLiteral("📝 Using default profile");
    }
}

void ProfileManager::setProfile(const UserProfile& profile) {
    if (m_profile == profile)
        return;
    m_profile = profile;
    emit profileChanged();
}

// Writes the whole profile as JSON, whether or not anything changed.
void ProfileManager::save() {
    QSettings settings;
    settings.setValue(kStorageKey, m_profile.toJson());
    qCInfo(lcContext).noquote() << QStringLiteral("💾 Profile saved: ") + m_profile.preferredLanguage;
}

// The key is removed rather than the defaults written, so the next load also falls back to the
// defaults.
void ProfileManager::reset() {
    setProfile(UserProfile::defaultProfile());
    QSettings settings;
    settings.remove(kStorageKey);
    qCInfo(lcContext).noquote() << QStringLiteral("🔄 Profile reset to defaults");
}

void ProfileManager::setName(const QString& name) {
    UserProfile profile = m_profile;
    // An empty text becomes no name, so hasName turns false.
    profile.name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    setProfile(profile);
    save();
}

void ProfileManager::setPreferredLanguage(const QString& language) {
    UserProfile profile = m_profile;
    profile.preferredLanguage = language;
    setProfile(profile);
    save();
}

bool ProfileManager::savePastedResume(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    UserProfile profile = m_profile;
    profile.resumeText = trimmed;
    setProfile(profile);
    save();
    return true;
}

// Also clears any pending upload error, since it concerned the resume just removed.
void ProfileManager::removeDefaultResume() {
    UserProfile profile = m_profile;
    profile.resumeText = std::nullopt;
    setProfile(profile);
    save();
    setResumeError(std::nullopt);
}

// Only the three mode guide flags are set back; the screen-share notice flag is left as it is. One
// signal covers all three writes.
void ProfileManager::resetModeInstructions() {
    QSettings settings;
    settings.setValue(kNeverShowAutoIntro, false);
    settings.setValue(kNeverShowHoldIntro, false);
    settings.setValue(kNeverShowCodingGuide, false);
    emit guideFlagsChanged();
}

QCoro::Task<> ProfileManager::uploadDefaultResume(QString path) {
    QPointer<ProfileManager> self(this);
    // Raised before the old token is cancelled, so an older upload returns without reporting when
    // it resumes.
    const quint64 serial = ++m_uploadSerial;
    // A newer upload ends the one still running.
    m_uploadCancel.cancel();
    m_uploadCancel = CancelToken();
    setExtracting(true);

    QCoro::Task<DefaultResumeExtractor::Result> extracting =
        DefaultResumeExtractor::extract(path, m_readerOptions, m_uploadCancel);
    const DefaultResumeExtractor::Result result = co_await std::move(extracting);
    // Gone, or a newer upload owns the outcome now.
    if (!self || serial != m_uploadSerial)
        co_return;

    // When the result holds neither text nor an error, the profile and error stay as they were and
    // only the extracting flag is cleared.
    if (result.text) {
        UserProfile profile = m_profile;
        profile.resumeText = *result.text;
        setProfile(profile);
        save();
        qCInfo(lcContext).noquote()
            << QStringLiteral("✅ Default resume saved: %1 characters").arg(graphemetext::count(*result.text));
        setResumeError(std::nullopt);
    } else if (result.error) {
        qCWarning(lcContext).noquote()
            << QStringLiteral("❌ Resume extraction error: ") + result.error->logText();
        setResumeError(DefaultResumeExtractor::userMessage(result.error->description));
    }
    setExtracting(false);
}

void ProfileManager::importDefaultResume(const QUrl& fileUrl) {
    // Fire and forget: the task finishes on its own and reports through the properties.
    uploadDefaultResume(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString());
}

// No-op when idle. The superseded task reports nothing and leaves the flag alone, so it is cleared
// here.
void ProfileManager::cancelDefaultResumeUpload() {
    if (!m_isExtracting)
        return;
    // The running task finds its serial outdated and reports nothing.
    ++m_uploadSerial;
    m_uploadCancel.cancel();
    setExtracting(false);
    qCInfo(lcContext).noquote() << QStringLiteral("🛑 Default resume upload cancelled");
}

int ProfileManager::resumeCharacterCount() const {
    // Counts user-perceived characters, 0 when there is no default resume.
    return int(graphemetext::count(resumeTextValue()));
}

void ProfileManager::clearResumeError() {
    setResumeError(std::nullopt);
}

QStringList ProfileManager::languages() {
    return {QStringLiteral("Python"), QStringLiteral("JavaScript"), QStringLiteral("TypeScript"),
            QStringLiteral("Java"),   QStringLiteral("C++"),        QStringLiteral("Go"),
            QStringLiteral("Rust"),   QStringLiteral("Swift")};
}

void ProfileManager::setResumeError(const std::optional<QString>& error) {
    if (m_resumeError == error)
        return;
    m_resumeError = error;
    emit resumeErrorChanged();
}

void ProfileManager::setExtracting(bool extracting) {
    if (m_isExtracting == extracting)
        return;
    m_isExtracting = extracting;
    emit isExtractingResumeChanged();
}

// A key never written reads as false.
bool ProfileManager::guideFlag(const QString& key) {
    return QSettings().value(key, false).toBool();
}

// Emits even when the stored value is unchanged.
void ProfileManager::setGuideFlag(const QString& key, bool value) {
    QSettings settings;
    settings.setValue(key, value);
    emit guideFlagsChanged();
}
