/*
 * Holds the candidate's parsed resume and pasted free-form context, stores both as one map under a
 * single settings key, and runs resume imports as coroutines. An import reads the file's text
 * through ResumeTextReader, turns a failed read into a ContextError, then sends the text to the
 * backend for field extraction and parses the collected reply into a ResumeProfile. Each import
 * takes a new serial and a fresh CancelToken, and after every await the task checks that this
 * object still exists and its serial is still current, so a superseded or cancelled import changes
 * nothing. The profile and manual setters each emit their own signal plus contextChanged.
 */
#include "context/InterviewContext.h"

#include "backend/BackendAPIClient.h"
#include "context/ContextLog.h"
#include "context/PreferredLanguage.h"
#include "context/ResumeExtraction.h"
#include "text/GraphemeText.h"

#include <QSettings>
#include <memory>

namespace {

// Domain of the errors built here; file-system failures in readError and backend or network
// failures in extractResumeData carry other domains.
const QString kDomain = QStringLiteral("InterviewContext");

ContextError contextError(int code, const QString& description, const QString& detail) {
    return ContextError{kDomain, code, description, detail};
}

} // namespace

InterviewContext::InterviewContext(BackendAPIClient* client, QObject* parent)
    : QObject(parent)
    , m_client(client) {
    // loadFromStorage assigns the members directly rather than through the setters, so
    // construction emits no change signals.
    loadFromStorage();
}

InterviewContext::~InterviewContext() {
    // Stops a read or backend request still running; the task itself also finds its QPointer null
    // after resuming and returns.
    m_importCancel.cancel();
}

// Parts are joined by newlines: a summary "Senior dev" and manual text "Backend role" give
// "Candidate Context:\nSenior dev\nBackend role". An empty manual text is skipped, but the resume
// summary is appended even when empty; nothing is returned only when no part was added.
std::optional<QString> InterviewContext::contextPromptString() const {
    QStringList parts;
    if (m_resumeProfile)
        parts.append(m_resumeProfile->compactSummary);
    if (m_manualContext && !m_manualContext->freeformContext.isEmpty())
        parts.append(m_manualContext->freeformContext);
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("Candidate Context:\n") + parts.join(QLatin1Char('\n'));
}

QString InterviewContext::detectPreferredLanguage() const {
    return PreferredLanguage::detect(m_resumeProfile, m_manualContext);
}

// Ok gives no error; Unsupported, TooLarge and Cancelled map to codes 2, 7 and 8. Failed falls
// through to a per-extension message: code 3 for "pdf", code 1 for "docx", "doc" and "rtf".
std::optional<ContextError> InterviewContext::readError(const ResumeReadResult& read) {
    using Status = ResumeReadResult::Status;
    switch (read.status) {
    case Status::Ok:
        return std::nullopt;
    case Status::Unsupported:
        return contextError(2, tr("Unsupported file format"), read.detail);
    case Status::TooLarge:
        return contextError(7, tr("Resume file is too large (the limit is 20 MB)"), read.detail);
    case Status::Cancelled:
        return contextError(8, tr("The resume import was cancelled"), read.detail);
    case Status::Failed:
        break;
    }
    if (read.extension == QLatin1String("pdf"))
        return contextError(3, tr("Could not read PDF"), read.detail);
    if (read.extension == QLatin1String("docx"))
        return contextError(1, tr("Could not read DOCX file"), read.detail);
    if (read.extension == QLatin1String("doc"))
        return contextError(1, tr("Could not read DOC file"), read.detail);
    if (read.extension == QLatin1String("rtf"))
        return contextError(1, tr("Could not read RTF file"), read.detail);
    // A plain-text file keeps the file system's own account of the failure.
    return ContextError{QStringLiteral("File"), 0, read.detail, {}};
}

QCoro::Task<> InterviewContext::processResume(QString path) {
    // The coroutine can outlive this object while suspended; this pointer turns null if it is
    // destroyed.
    QPointer<InterviewContext> self(this);
    // Raised before the old token is cancelled, so the older task sees an outdated serial when it
    // resumes and returns without reporting.
    const quint64 serial = ++m_importSerial;
    // A newer import ends the one still running: its outcome is the one the user waits for.
    m_importCancel.cancel();
    m_importCancel = CancelToken();
    // The task keeps its own copy, so a later import replacing m_importCancel leaves this task
    // with the token it started with.
    const CancelToken cancel = m_importCancel;
    setProcessing(true);
    // Only the previous error is cleared here; the previous resume stays until a new profile is
    // parsed.
    setError(std::nullopt);

    QCoro::Task<ResumeReadResult> reading = ResumeTextReader::read(path, m_readerOptions, cancel);
    const ResumeReadResult read = co_await std::move(reading);
    // Gone, superseded or cancelled meanwhile: nothing left to report.
    if (!self || serial != m_importSerial)
        co_return;

    // A read failure skips extraction entirely; the outcome is then decided by this error alone.
    std::optional<ContextError> error = readError(read);
    std::optional<ResumeProfile> profile;
    if (!error) {
        QCoro::Task<Extraction> extracting = extractResumeData(read.text, cancel);
        Extraction extraction = co_await std::move(extracting);
        // The same check after the second await, since a newer import or a cancel may have
        // happened during the backend request.
        if (!self || serial != m_importSerial)
            co_return;
        profile = std::move(extraction.profile);
        error = std::move(extraction.error);
    }

    if (profile) {
        const QString name = profile->name.value_or(QStringLiteral("Unknown"));
        setResumeProfile(std::move(profile));
        // Storage is written only after a successful import, never for a failure.
        saveToStorage();
        qCInfo(lcContext).noquote() << QStringLiteral("✅ Resume processed: ") + name;
    } else {
        qCWarning(lcContext).noquote() << QStringLiteral("❌ Resume processing error: ") + error->logText();
        setError(error);
    }
    // Reached only by the current import: early returns leave the flag to the newer task or to
    // cancelResumeImport.
    setProcessing(false);
}

// No-op when idle. The superseded task will neither clear the processing flag nor set an error,
// which is why the flag is cleared here.
void InterviewContext::cancelResumeImport() {
    if (!m_isProcessing)
        return;
    // The running task finds its serial outdated and reports nothing.
    ++m_importSerial;
    m_importCancel.cancel();
    setProcessing(false);
    qCInfo(lcContext).noquote() << QStringLiteral("🛑 Resume import cancelled");
}

void InterviewContext::importResume(const QUrl& fileUrl) {
    // Fire and forget: the task finishes on its own and reports through the properties.
    processResume(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString());
}

// Produces either a profile or an error. A missing client gives code 5; a failed request keeps the
// failure's code, with the backend's domain or "Network"; a reply that does not parse yields the
// parser's error.
QCoro::Task<InterviewContext::Extraction> InterviewContext::extractResumeData(QString text,
                                                                              CancelToken cancel) {
    // Everything needed after the await is copied first: this object may be gone by then.
    const QPointer<BackendAPIClient> client = m_client;
    if (!client)
        co_return Extraction{std::nullopt,
                             contextError(5, tr("The backend service is not available"), QString())};

    AnswerRequest request;
    request.question = ResumeExtraction::requestText(text);
    request.codingLanguage = QStringLiteral("Python");

    // The handler is a copy held by the client call; sharing the buffer lets this coroutine read
    // every chunk those copies appended.
    auto reply = std::make_shared<QString>();
    const BackendAPIClient::ChunkHandler collect = [reply](const QString& chunk) { *reply += chunk; };
    const ApiResult<void> result = co_await client->getAnswer(std::move(request), collect, cancel);
    if (!result) {
        const ApiError& failure = result.error();
        const QString domain = failure.isBackend() ? failure.backend().domain : QStringLiteral("Network");
        co_return Extraction{std::nullopt, ContextError{domain, failure.code(), failure.description(), {}}};
    }

    const ResumeExtraction::Parsed parsed = ResumeExtraction::parseExtractedJSON(*reply);
    if (parsed.error)
        co_return Extraction{std::nullopt, parsed.error};
    co_return Extraction{ResumeExtraction::profileFromFields(parsed.fields), std::nullopt};
}

// The text is trimmed, and its length counted as user-perceived characters. Above
// kLongManualContext (5000) only a warning is logged: 6000 characters still get saved.
void InterviewContext::saveManualContext(const QString& freeformContext) {
    const QString text = freeformContext.trimmed();
    const qsizetype characters = graphemetext::count(text);
    if (characters > kLongManualContext)
        qCWarning(lcContext).noquote()
            << QStringLiteral("⚠️ Manual context is very long (%1 chars). May consume many tokens.")
                   .arg(characters);
    setManualContext(ManualContext{text});
    saveToStorage();
    qCInfo(lcContext).noquote() << QStringLiteral("✅ Manual context saved (%1 chars)").arg(characters);
}

void InterviewContext::clearResume() {
    setResumeProfile(std::nullopt);
    saveToStorage();
    qCInfo(lcContext).noquote() << QStringLiteral("🗑️ Resume cleared");
}

void InterviewContext::clearManualContext() {
    setManualContext(std::nullopt);
    saveToStorage();
    qCInfo(lcContext).noquote() << QStringLiteral("🗑️ Manual context cleared");
}

void InterviewContext::clearAll() {
    setResumeProfile(std::nullopt);
    setManualContext(std::nullopt);
    saveToStorage();
    qCInfo(lcContext).noquote() << QStringLiteral("🗑️ All context cleared");
}

// Emits only on a real change, so repeated calls with the same value stay silent.
void InterviewContext::setProcessing(bool processing) {
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged();
}

// m_lastError is always replaced, but the signal fires only when the shown message text changes:
// two errors with the same description emit once.
void InterviewContext::setError(const std::optional<ContextError>& error) {
    m_lastError = error;
    std::optional<QString> message;
    if (error)
        message = tr("Failed to process resume: %1").arg(error->description);
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

// Both signals fire on every call, even when the new value equals the old one.
void InterviewContext::setResumeProfile(std::optional<ResumeProfile> profile) {
    m_resumeProfile = std::move(profile);
    emit resumeProfileChanged();
    emit contextChanged();
}

void InterviewContext::setManualContext(std::optional<ManualContext> manual) {
    m_manualContext = std::move(manual);
    emit manualContextChanged();
    emit contextChanged();
}

// Rewrites the whole entry: a part that is absent is simply left out, so after clearAll an empty
// map is stored.
void InterviewContext::saveToStorage() const {
    QVariantMap entry;
    if (m_resumeProfile)
        entry.insert(QStringLiteral("resume"), m_resumeProfile->toMap());
    if (m_manualContext)
        entry.insert(QStringLiteral("manual"),
                     QVariantMap{{QStringLiteral("freeformContext"), m_manualContext->freeformContext}});
    QSettings settings;
    settings.setValue(kStorageKey, entry);
}

// Tolerant of any stored shape: a value of the wrong type is ignored and that part stays absent.
void InterviewContext::loadFromStorage() {
    QSettings settings;
    const QVariant stored = settings.value(kStorageKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap entry = stored.toMap();

    if (const QVariant resume = entry.value(QStringLiteral("resume"));
        resume.typeId() == QMetaType::QVariantMap) {
        const QVariantMap fields = resume.toMap();
        ResumeProfile profile = ResumeProfile::fromFields(fields);
        // compactSummary is read on its own after fromFields and, when stored as a string,
        // replaces the profile's value.
        if (const QVariant summary = fields.value(QStringLiteral("compactSummary"));
            summary.typeId() == QMetaType::QString)
            profile.compactSummary = summary.toString();
        m_resumeProfile = std::move(profile);
    }

    if (const QVariant manual = entry.value(QStringLiteral("manual"));
        manual.typeId() == QMetaType::QVariantMap) {
        const QVariantMap fields = manual.toMap();
        QString text;
        if (const QVariant freeform = fields.value(QStringLiteral("freeformContext"));
            freeform.typeId() == QMetaType::QString)
            text = freeform.toString();
        else if (const QVariant saved = fields.value(QStringLiteral("savedInput"));
                 saved.typeId() == QMetaType::QString)
            text = saved.toString(); // the key older versions wrote
        // An empty manual text is not restored, so a context saved as empty comes back as absent
        // after a restart.
        if (!text.isEmpty())
            m_manualContext = ManualContext{text};
    }

    if (hasContext())
        qCInfo(lcContext).noquote() << QStringLiteral("✅ Context loaded from storage");
}
