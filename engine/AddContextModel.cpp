/*
 * Backs the Add Context panel. It keeps the editor text beside a saved baseline, and the unsaved
 * state is the difference between the two. It also turns the state of InterviewContext and
 * ProfileManager into display lines. Signals from those objects are re-emitted as sourceChanged
 * and isProcessingResumeChanged, so QML re-reads every derived property. Saving writes a non-blank
 * editor to the context, collapses the panel and shows a ready animation that a single-shot timer
 * hides. Dialog flags stand between the user and closing with unsaved text or clearing everything.
 */
#include "engine/AddContextModel.h"

#include "context/InterviewContext.h"
#include "context/ProfileManager.h"
#include "context/ResumeTextReader.h"

#include <QUrl>

AddContextModel::AddContextModel(InterviewContext* context, ProfileManager* profileManager, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_profileManager(profileManager) {
    // Single-shot, so each save hides the animation once; start() in saveContext restarts the
    // countdown when it is already running.
    m_readyTimer.setSingleShot(true);
    m_readyTimer.setInterval(kDefaultReadyDuration);
    connect(&m_readyTimer, &QTimer::timeout, this, [this]() { setShowContextReadyAnimation(false); });
    if (m_context) {
        // All three sources feed one signal because the source, resume and summary lines all read
        // from them.
        connect(m_context, &InterviewContext::contextChanged, this, &AddContextModel::sourceChanged);
        connect(m_context, &InterviewContext::resumeProfileChanged, this, &AddContextModel::sourceChanged);
        connect(m_context, &InterviewContext::isProcessingChanged, this,
                &AddContextModel::isProcessingResumeChanged);
    }
    if (m_profileManager)
        connect(m_profileManager, &ProfileManager::profileChanged, this, &AddContextModel::sourceChanged);
}

void AddContextModel::setContextExpanded(bool expanded) {
    if (m_isContextExpanded == expanded)
        return;
    m_isContextExpanded = expanded;
    // Closing the panel ends an import whose progress it was showing.
    if (!expanded && m_context)
        m_context->cancelResumeImport();
    emit isContextExpandedChanged();
}

void AddContextModel::setManualContext(const QString& text) {
    setTexts(text, m_originalManualContext);
}

// One signal covers both texts, since hasUnsavedContextChanges and unsavedMarker depend on the
// pair; nothing is emitted when neither changed.
void AddContextModel::setTexts(const QString& editor, const QString& original) {
    if (m_manualContext == editor && m_originalManualContext == original)
        return;
    m_manualContext = editor;
    m_originalManualContext = original;
    emit manualContextChanged();
}

QString AddContextModel::unsavedMarker() const {
    return hasUnsavedContextChanges() ? tr("⚠ Unsaved") : QString();
}

QString AddContextModel::activeContextSource() const {
    // Anything held by the interview context wins over the resume text from Settings; a missing or
    // empty Settings resume gives "none".
    if (m_context && m_context->hasContext())
        return QStringLiteral("add-context");
    if (m_profileManager && !m_profileManager->profile().resumeText.value_or(QString()).isEmpty())
        return QStringLiteral("settings");
    return QStringLiteral("none");
}

QString AddContextModel::sourceLine() const {
    const QString source = activeContextSource();
    if (source == QLatin1String("add-context"))
        return tr("Source: Add Context");
    if (source == QLatin1String("settings"))
        return tr("Using default from Settings");
    return tr("No context added yet");
}

bool AddContextModel::hasResume() const {
    return m_context && m_context->resumeProfile().has_value();
}

QString AddContextModel::resumeLine() const {
    if (!hasResume())
        return {};
    const QString name = m_context->resumeProfile()->name.value_or(QString());
    return tr("✓ Resume: %1").arg(name.isEmpty() ? tr("Uploaded") : name);
}

QString AddContextModel::resumeSummary() const {
    if (!hasResume())
        return {};
    const ResumeProfile& resume = *m_context->resumeProfile();
    QString summary;
    // Example: 5 years and techStack [C++, Qt, Rust, Go] give "5 years exp • C++, Qt, Rust".
    // Without years, only the list is shown, and a shorter list is shown whole.
    if (resume.yearsOfExperience)
        summary = tr("%1 years exp • ").arg(*resume.yearsOfExperience);
    return summary + resume.techStack.mid(0, kResumeSummaryItems).join(QStringLiteral(", "));
}

bool AddContextModel::isProcessingResume() const {
    return m_context && m_context->isProcessing();
}

QString AddContextModel::uploadButtonText() const {
    return isProcessingResume() ? tr("Processing resume...") : tr("Upload Resume (PDF/DOCX/TXT)");
}

QStringList AddContextModel::resumeNameFilters() {
    return ResumeTextReader::dialogNameFilters();
}

QString AddContextModel::storedManualText() const {
    if (!m_context || !m_context->manualContext())
        return {};
    return m_context->manualContext()->freeformContext;
}

void AddContextModel::loadFromStore() {
    // Editor and baseline become equal, so afterwards there are no unsaved changes.
    const QString stored = storedManualText();
    setTexts(stored, stored);
}

void AddContextModel::toggleExpanded() {
    // With unsaved edits the panel stays open and the dialog decides instead.
    if (m_isContextExpanded && hasUnsavedContextChanges()) {
        setShowUnsavedChangesDialog(true);
        return;
    }
    setContextExpanded(!m_isContextExpanded);
}

void AddContextModel::saveContext() {
    // A blank editor is not stored: the store keeps what it had.
    if (m_context && !m_manualContext.trimmed().isEmpty())
        m_context->saveManualContext(m_manualContext);
    // The editor becomes the baseline whether or not it was stored, so the unsaved marker clears.
    setTexts(m_manualContext, m_manualContext);
    setContextExpanded(false);
    setShowContextReadyAnimation(true);
    m_readyTimer.start();
}

void AddContextModel::removeResume() {
    if (m_context)
        m_context->clearResume();
}

void AddContextModel::uploadResume(const QUrl& fileUrl) {
    if (m_context)
        m_context->importResume(fileUrl);
}

void AddContextModel::saveAndClose() {
    setShowUnsavedChangesDialog(false);
    saveContext();
}

void AddContextModel::discardChanges() {
    // Reverts the editor to the stored text before closing, which drops the edits.
    loadFromStore();
    setShowUnsavedChangesDialog(false);
    setContextExpanded(false);
}

void AddContextModel::cancelUnsavedChanges() {
    setShowUnsavedChangesDialog(false);
}

void AddContextModel::requestClearAll() {
    setShowClearAllConfirmation(true);
}

void AddContextModel::confirmClearAll() {
    if (m_context) {
        // The resume is cleared first, then the manual text, and finally the editor and its
        // baseline are emptied.
        m_context->clearResume();
        m_context->clearManualContext();
    }
    setTexts(QString(), QString());
    setShowClearAllConfirmation(false);
}

void AddContextModel::cancelClearAll() {
    setShowClearAllConfirmation(false);
}

// This setter and the two after it emit only on an actual change.
void AddContextModel::setShowUnsavedChangesDialog(bool show) {
    if (m_showUnsavedChangesDialog == show)
        return;
    m_showUnsavedChangesDialog = show;
    emit showUnsavedChangesDialogChanged();
}

void AddContextModel::setShowClearAllConfirmation(bool show) {
    if (m_showClearAllConfirmation == show)
        return;
    m_showClearAllConfirmation = show;
    emit showClearAllContextConfirmationChanged();
}

void AddContextModel::setShowContextReadyAnimation(bool show) {
    if (m_showContextReadyAnimation == show)
        return;
    m_showContextReadyAnimation = show;
    emit showContextReadyAnimationChanged();
}
