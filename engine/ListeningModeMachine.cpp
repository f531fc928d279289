/*
 * Holds the interview's listening mode and the state each mode keeps. Every field is a notifying
 * property set through updateProperty, which emits only on a real change. The mode handlers move
 * data between fields: entering CODING carries the shown text into the buffer, HOLD forces the
 * transcriber to finalize and waits for lockHold, and AUTO releases both HOLD flags. Text heard in
 * CODING goes to the buffer, or to the incoming store while the user edits, and is merged back
 * when editing ends or before sending. beginSession, clearSession and reset return the state to a
 * session start, an emptied session or the built state.
 */
#include "engine/ListeningModeMachine.h"

#include "context/ProfileManager.h"
#include "engine/EngineLog.h"
#include "engine/PropertyUpdate.h"
#include "engine/QuestionHeuristics.h"
#include "speech/WhisperTranscriber.h"

#include <QBuffer>
#include <algorithm>

namespace {

// Taller images are scaled down to this many pixels high, keeping their aspect ratio; shorter ones
// are encoded at their own size.
constexpr int kThumbnailHeight = 120;

// A small PNG as a data URL, which a QML Image shows without an image provider.
QString thumbnailUrl(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QImage small = image.height() > kThumbnailHeight
                             ? image.scaledToHeight(kThumbnailHeight, Qt::SmoothTransformation)
                             : image;
    // A failed encode yields an empty string instead of a broken data URL, so that image's
    // thumbnail entry is empty.
    if (!small.save(&buffer, "PNG"))
        return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Each utterance is one line of the buffer.
void appendLine(QString& target, const QString& text) {
    // Every appended text ends in a newline, so after "a" then "b" the buffer holds a, newline, b,
    // newline, and ModeTexts counts each line as one question.
    target += text + QLatin1Char('\n');
}

} // namespace

ListeningModeMachine::ListeningModeMachine(ProfileManager* profile, WhisperTranscriber* transcriber,
                                           QObject* parent)
    : QObject(parent)
    , m_profile(profile)
    , m_transcriber(transcriber) {}

QString ListeningModeMachine::activeModeName() const {
    return listeningModeName(m_activeMode);
}

// A QSet has no defined order, so the names are sorted to give the view a stable list; for
// example, {HOLD, AUTO} becomes AUTO, HOLD.
QStringList ListeningModeMachine::modesUsedInSessionList() const {
    QStringList modes(m_modesUsedInSession.begin(), m_modesUsedInSession.end());
    std::sort(modes.begin(), modes.end());
    return modes;
}

// ---------------------------------------------------------------- modes

void ListeningModeMachine::enterMode(ListeningMode mode) {
    updateProperty(*this, m_activeMode, mode, &ListeningModeMachine::activeModeChanged);
    const QString name = listeningModeName(mode);
    // A mode already recorded returns without a signal, so each name is announced once until
    // beginSession or reset replaces the set.
    if (m_modesUsedInSession.contains(name))
        return;
    m_modesUsedInSession.insert(name);
    emit modesUsedInSessionChanged();
}

void ListeningModeMachine::handleAutoModeClick() {
    returnToAuto(false);
}

void ListeningModeMachine::returnToAuto(bool fromHold) {
    // AUTO drops the HOLD flags and the shown text but keeps the CODING buffer and screenshots;
    // the log line notes when buffer text is kept.
    enterMode(ListeningMode::Auto);
    setHoldModeLocked(false);
    setHoldFinalizationPending(false);
    setCurrentTranscription(QString());
    const bool bufferKept = !m_codingBuffer.isEmpty();
    if (fromHold)
        qCInfo(lcEngine).noquote() << (bufferKept
                                           ? QStringLiteral(
                                                 "🟢 Resumed AUTO MODE from HOLD (coding buffer preserved)")
                                           : QStringLiteral("🟢 Resumed AUTO MODE from HOLD"));
    else
        qCInfo(lcEngine).noquote() << (bufferKept ? QStringLiteral(
                                                        "✅ Switched to AUTO MODE (coding buffer preserved)")
                                                  : QStringLiteral("✅ Switched to AUTO MODE"));
}

void ListeningModeMachine::handleHoldModeClick() {
    // In HOLD the same button acts as RESUME and goes back to AUTO.
    if (m_activeMode == ListeningMode::Hold) {
        returnToAuto(true);
        return;
    }
    // When the profile has the intro turned off, HOLD starts at once; otherwise the intro is
    // shown, and confirmHoldIntro starts HOLD later.
    if (m_profile->neverShowHoldIntro()) {
        activateHoldMode();
        return;
    }
    setShowHoldIntro(true);
}

void ListeningModeMachine::confirmHoldIntro(bool neverShowAgain) {
    if (neverShowAgain)
        m_profile->setNeverShowHoldIntro(true);
    setShowHoldIntro(false);
    activateHoldMode();
}

void ListeningModeMachine::activateHoldMode() {
    enterMode(ListeningMode::Hold);
    // Pending marks that HOLD is waiting for the utterance being spoken to finish; lockHold clears
    // it and sets the lock once that text has arrived.
    setHoldFinalizationPending(true);
    // m_transcriber is a QPointer, so a destroyed transcriber is skipped like a null one; HOLD
    // then stays pending until lockHold is called.
    if (m_transcriber)
        m_transcriber->forceFinalize();
    qCInfo(lcEngine).noquote() << QStringLiteral("🟠 HOLD MODE: Forced finalization of buffered audio");
}

void ListeningModeMachine::lockHold() {
    // Pending is cleared before the lock is set, so this path never has both flags true at once.
    setHoldFinalizationPending(false);
    setHoldModeLocked(true);
}

void ListeningModeMachine::enterCodingMode() {
    // Entering CODING also releases HOLD, so a lock or a pending finalization does not carry into
    // it.
    enterMode(ListeningMode::Coding);
    setHoldModeLocked(false);
    setHoldFinalizationPending(false);

    const QString current = m_currentTranscription;
    // Text still on screen is moved into the buffer unless it is a filler such as "okay"; either
    // way it leaves the screen. Empty text changes nothing.
    if (!current.isEmpty()) {
        if (QuestionHeuristics::isFillerPhrase(current)) {
            qCInfo(lcEngine).noquote()
                << QStringLiteral("🟣 CODING MODE: Discarded filler from currentTranscription - \"%1\"")
                       .arg(current);
        } else {
            QString buffer = m_codingBuffer;
            appendLine(buffer, current);
            setCodingBuffer(buffer);
            qCInfo(lcEngine).noquote()
                << QStringLiteral("🟣 CODING MODE: Moved currentTranscription to buffer - \"%1\"")
                       .arg(current);
        }
        setCurrentTranscription(QString());
    }

    // The guide shows at most once per session (beginSession and reset clear the seen flag), and
    // never once the profile turns it off.
    if (!m_profile->neverShowCodingGuide() && !m_hasSeenCodingGuideThisSession) {
        setShowCodingGuide(true);
        setSeenCodingGuide(true);
    }
    qCInfo(lcEngine).noquote() << QStringLiteral("🟣 Switched to CODING MODE");
}

void ListeningModeMachine::dismissCodingGuide(bool neverShowAgain) {
    if (neverShowAgain)
        m_profile->setNeverShowCodingGuide(true);
    setShowCodingGuide(false);
}

// ---------------------------------------------------------------- what was heard

void ListeningModeMachine::setCurrentTranscription(const QString& text) {
    updateProperty(*this, m_currentTranscription, text, &ListeningModeMachine::currentTranscriptionChanged);
}

void ListeningModeMachine::bufferTranscription(const QString& text) {
    qCInfo(lcEngine).noquote() << QStringLiteral(
        "🟣 CODING MODE: Accepting all transcriptions (no filter)");
    // While the user edits the buffer, new text goes to the incoming store so it does not
    // overwrite their typing; ending the edit or a merge appends it later.
    if (m_isEditingBuffer) {
        QString incoming = m_incomingTranscriptions;
        appendLine(incoming, text);
        setIncomingTranscriptions(incoming);
        qCInfo(lcEngine).noquote()
            << QStringLiteral("🟣 CODING MODE: Added to incoming buffer (editing in progress) - \"%1\"")
                   .arg(text);
    } else {
        QString buffer = m_codingBuffer;
        appendLine(buffer, text);
        setCodingBuffer(buffer);
        qCInfo(lcEngine).noquote() << QStringLiteral("🟣 CODING MODE: Added to buffer - \"%1\"").arg(text);
    }
}

// ---------------------------------------------------------------- the CODING buffer

void ListeningModeMachine::setCodingBuffer(const QString& text) {
    updateProperty(*this, m_codingBuffer, text, &ListeningModeMachine::codingBufferChanged);
}

void ListeningModeMachine::setIncomingTranscriptions(const QString& text) {
    updateProperty(*this, m_incomingTranscriptions, text,
                   &ListeningModeMachine::incomingTranscriptionsChanged);
}

void ListeningModeMachine::setEditingBuffer(bool editing) {
    // Nothing happens unless the flag actually changes; when editing turns off, any text that
    // arrived meanwhile is appended to the buffer.
    if (!updateProperty(*this, m_isEditingBuffer, editing, &ListeningModeMachine::isEditingBufferChanged))
        return;
    if (!editing && !m_incomingTranscriptions.isEmpty())
        mergeIncoming(QStringLiteral("🔄 Auto-merged incoming transcriptions"));
}

void ListeningModeMachine::mergeIncomingTranscriptions() {
    if (m_incomingTranscriptions.isEmpty())
        return;
    mergeIncoming(QStringLiteral("✅ Manual merge completed"));
}

void ListeningModeMachine::mergeBeforeSending() {
    if (!m_incomingTranscriptions.isEmpty())
        mergeIncoming(QStringLiteral("🔄 Merged incoming transcriptions before sending"));
}

void ListeningModeMachine::mergeIncoming(const QString& logLine) {
    // Incoming lines already end in newlines, so plain concatenation keeps one utterance per line:
    // a buffer holding "a" plus incoming "b" gives a, then b, each on its own line.
    setCodingBuffer(m_codingBuffer + m_incomingTranscriptions);
    setIncomingTranscriptions(QString());
    qCInfo(lcEngine).noquote() << logLine;
}

void ListeningModeMachine::attachScreenshot(const QImage& image) {
    // The list is copied, changed and passed to setAttachedScreenshots, so the thumbnails are
    // rebuilt and the change is signalled once.
    QList<QImage> images = m_attachedScreenshots;
    images.append(image);
    setAttachedScreenshots(images);
    qCInfo(lcEngine).noquote() << QStringLiteral("📸 Screenshot captured and attached (total: %1)")
                                      .arg(m_attachedScreenshots.size());
}

void ListeningModeMachine::removeScreenshot(int index) {
    // An index outside 0 to count-1 is ignored silently; for example, removing index 2 of two
    // screenshots does nothing.
    if (index < 0 || index >= m_attachedScreenshots.size())
        return;
    QList<QImage> images = m_attachedScreenshots;
    images.removeAt(index);
    setAttachedScreenshots(images);
    qCInfo(lcEngine).noquote()
        << QStringLiteral("🗑️ Screenshot removed (remaining: %1)").arg(m_attachedScreenshots.size());
}

void ListeningModeMachine::requestClearBuffer() {
    // Clearing asks first: this only shows the confirmation, and clearBufferAndScreenshots does
    // the actual clearing.
    setShowClearBufferConfirmation(true);
}

void ListeningModeMachine::cancelClearBuffer() {
    setShowClearBufferConfirmation(false);
}

void ListeningModeMachine::clearBufferAndScreenshots() {
    setShowClearBufferConfirmation(false);
    clearBatch();
    qCInfo(lcEngine).noquote() << QStringLiteral(
        "🗑️ Buffer, incoming transcriptions, and screenshots cleared");
}

void ListeningModeMachine::clearBatch() {
    clearBufferText();
    clearScreenshots();
}

void ListeningModeMachine::clearBufferText() {
    // Both the buffer and the text held back during editing are emptied; the editing flag itself
    // is left as it is.
    setCodingBuffer(QString());
    setIncomingTranscriptions(QString());
}

void ListeningModeMachine::clearScreenshots() {
    setAttachedScreenshots({});
}

void ListeningModeMachine::setAttachedScreenshots(const QList<QImage>& images) {
    // Setting an empty list over an empty one emits nothing; any other call rebuilds every
    // thumbnail and emits, even for identical images.
    if (images.isEmpty() && m_attachedScreenshots.isEmpty())
        return;
    m_attachedScreenshots = images;
    // Thumbnails are rebuilt from scratch, so the thumbnail list always has one entry per
    // screenshot, in the same order.
    m_thumbnails.clear();
    for (const QImage& image : images)
        m_thumbnails.append(thumbnailUrl(image));
    emit attachedScreenshotsChanged();
}

// ---------------------------------------------------------------- the session

void ListeningModeMachine::beginSession() {
    // The mode is set directly rather than through enterMode, because the used-modes set is
    // replaced as a whole with AUTO alone and announced once.
    updateProperty(*this, m_activeMode, ListeningMode::Auto, &ListeningModeMachine::activeModeChanged);
    m_modesUsedInSession = {listeningModeName(ListeningMode::Auto)};
    emit modesUsedInSessionChanged();
    setSeenCodingGuide(false);
}

void ListeningModeMachine::clearSession() {
    setCurrentTranscription(QString());
    clearBatch();
    setHoldModeLocked(false);
    setHoldFinalizationPending(false);
}

void ListeningModeMachine::reset() {
    clearSession();
    // Unlike beginSession, reset records no mode as used and lowers every dialog and guide flag.
    updateProperty(*this, m_activeMode, ListeningMode::Auto, &ListeningModeMachine::activeModeChanged);
    m_modesUsedInSession.clear();
    emit modesUsedInSessionChanged();
    setShowClearBufferConfirmation(false);
    setShowHoldIntro(false);
    setShowCodingGuide(false);
    setSeenCodingGuide(false);
}

// ---------------------------------------------------------------- setters

void ListeningModeMachine::setHoldModeLocked(bool locked) {
    updateProperty(*this, m_holdModeLocked, locked, &ListeningModeMachine::holdModeLockedChanged);
}

void ListeningModeMachine::setHoldFinalizationPending(bool pending) {
    updateProperty(*this, m_holdFinalizationPending, pending,
                   &ListeningModeMachine::holdFinalizationPendingChanged);
}

void ListeningModeMachine::setShowClearBufferConfirmation(bool show) {
    updateProperty(*this, m_showClearBufferConfirmation, show,
                   &ListeningModeMachine::showClearBufferConfirmationChanged);
}

void ListeningModeMachine::setShowHoldIntro(bool show) {
    updateProperty(*this, m_showHoldIntro, show, &ListeningModeMachine::showHoldIntroChanged);
}

void ListeningModeMachine::setShowCodingGuide(bool show) {
    updateProperty(*this, m_showCodingGuide, show, &ListeningModeMachine::showCodingGuideChanged);
}

void ListeningModeMachine::setSeenCodingGuide(bool seen) {
    updateProperty(*this, m_hasSeenCodingGuideThisSession, seen,
                   &ListeningModeMachine::hasSeenCodingGuideThisSessionChanged);
}
