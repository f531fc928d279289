/*
 * Turns a ResumeTextReader result into either text or a ContextError worded for the settings
 * screen, under domain "SettingsView". extract awaits the read and then sorts the outcome. A
 * cancel yields neither field. Unsupported and oversized files get their own messages. PDFs are
 * joined from their non-empty pages, and other formats get a failure text per extension.
 * userMessage swaps the fixed empty-PDF description for a hint by matching its words, so kNoText
 * and that match must stay in step.
 */
#include "context/DefaultResumeExtractor.h"

#include <QCoreApplication>

namespace {

// tr() for the settings screen's wording, under the translation context "DefaultResumeExtractor".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(DefaultResumeExtractor)
};

// Never shown as it stands: userMessage() finds its words and shows the hint instead.
const QString kNoText = QStringLiteral("PDF appears to be empty or unreadable");

const QString kDomain = QStringLiteral("SettingsView");

// The code is always 0; only description and detail vary between failures.
ContextError settingsError(const QString& description, const QString& detail) {
    return ContextError{kDomain, 0, description, detail};
}

} // namespace

QCoro::Task<DefaultResumeExtractor::Result>
DefaultResumeExtractor::extract(QString path, ResumeTextReader::Options options, CancelToken cancel) {
    QCoro::Task<ResumeReadResult> reading = ResumeTextReader::read(path, options, cancel);
    const ResumeReadResult read = co_await std::move(reading);
    using Status = ResumeReadResult::Status;

    // A cancel is reported as no text and no error, which a caller can tell apart from a failure.
    if (read.status == Status::Cancelled)
        co_return Result{std::nullopt, std::nullopt};
    if (read.status == Status::Unsupported)
        co_return Result{
            std::nullopt,
            settingsError(Texts::tr("Unsupported file type: %1").arg(read.extension), read.detail)};
    if (read.status == Status::TooLarge)
        co_return Result{
            std::nullopt,
            settingsError(Texts::tr("Resume file is too large (the limit is 20 MB)"), read.detail)};

    if (read.extension == QLatin1String("pdf")) {
        if (!read.ok())
            co_return Result{std::nullopt, settingsError(Texts::tr("Could not open PDF"), read.detail)};
        QString text;
        // Empty pages add no blank lines: pages "A", "", "B" give "A\nB" after trimming.
        for (const QString& page : read.pages) {
            if (!page.isEmpty())
                text += page + QLatin1Char('\n');
        }
        text = text.trimmed();
        // A PDF whose pages hold only whitespace counts as having no text.
        if (text.isEmpty())
            co_return Result{std::nullopt, settingsError(kNoText, QString())};
        co_return Result{text, std::nullopt};
    }

    // On success a non-PDF's text is returned as the reader gave it, without trimming.
    if (read.ok())
        co_return Result{read.text, std::nullopt};
    if (read.extension == QLatin1String("docx"))
        co_return Result{std::nullopt, settingsError(Texts::tr("Could not read DOCX file"), read.detail)};
    if (read.extension == QLatin1String("doc"))
        co_return Result{std::nullopt, settingsError(Texts::tr("Could not read DOC file"), read.detail)};
    if (read.extension == QLatin1String("rtf"))
        co_return Result{std::nullopt, settingsError(Texts::tr("Could not read RTF file"), read.detail)};
    // A plain-text file keeps the file system's own account of the failure.
    co_return Result{std::nullopt, ContextError{QStringLiteral("File"), 0, read.detail, {}}};
}

QString DefaultResumeExtractor::userMessage(const QString& description) {
    // Any description containing either word gets the hint, not only kNoText.
    if (description.contains(QLatin1String("empty")) || description.contains(QLatin1String("unreadable")))
        return Texts::tr("This PDF has no readable text (likely image-based or designed in Canva/Figma).");
    return description;
}
