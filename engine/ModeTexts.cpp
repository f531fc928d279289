/*
 * Builds the overlay's translatable labels from the listening state; each function picks one fixed
 * text by mode, flag or count. Every text goes through Texts::tr, so all of them are looked up
 * under the single ModeTexts translation context.
 */
#include "engine/ModeTexts.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// tr() for the functions below, under the translation context "ModeTexts".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ModeTexts)
};

} // namespace

namespace ModeTexts {

int codingBufferQuestionCount(const QString& codingBuffer) {
    int count = 0;
    // SkipEmptyParts drops empty lines and the trim test drops lines of only spaces, so a buffer
    // of "a", a line of spaces and "b" counts 2.
    const QStringList lines = codingBuffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            ++count;
    }
    return count;
}

QString statusLine(ListeningMode mode, int codingQuestionCount) {
    switch (mode) {
    case ListeningMode::Auto:
        return Texts::tr("AUTO MODE - Listening");
    case ListeningMode::Hold:
        return Texts::tr("HOLD MODE - Muted");
    case ListeningMode::Coding:
        // A count of zero or less shows Ready instead of a number.
        if (codingQuestionCount > 0)
            return Texts::tr("CODING MODE - %1 buffered").arg(codingQuestionCount);
        return Texts::tr("CODING MODE - Ready");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString codingButtonLabel(ListeningMode mode, int codingQuestionCount) {
    if (mode != ListeningMode::Coding)
        return Texts::tr("CODING");
    if (codingQuestionCount > 0)
        return Texts::tr("🚀 SEND (%1)").arg(codingQuestionCount);
    return Texts::tr("🚀 SEND TO AI");
}

QString holdButtonLabel(ListeningMode mode) {
    return mode == ListeningMode::Hold ? Texts::tr("RESUME") : Texts::tr("HOLD");
}

QString modeBanner(ListeningMode mode, bool holdModeLocked) {
    // The lock wins over the mode: a locked HOLD shows the processing banner, not the muted one,
    // and a lock outside HOLD still shows it.
    if (holdModeLocked)
        return Texts::tr("LOCKED - Answer processing...");
    if (mode == ListeningMode::Hold)
        return Texts::tr("MIC MUTED - Click HOLD again to capture");
    return {};
}

QString startButtonLabel(bool isInterviewActive, bool isStartingSession) {
    // A start in progress is already live: "Starting..." wins until it has finished.
    if (isStartingSession)
        return Texts::tr("Starting...");
    if (isInterviewActive)
        return Texts::tr("Stop Copilot");
    return Texts::tr("Start Copilot");
}

QString screenshotButtonLabel(int attachedCount) {
    // Negative counts are treated as none.
    if (attachedCount <= 0)
        return Texts::tr("Add Screenshot");
    if (attachedCount == 1)
        return Texts::tr("1 Screenshot");
    //: Two or more screenshots.
    return Texts::tr("%1 Screenshots").arg(attachedCount);
}

QString screenshotHelpText(bool isGenerating) {
    return isGenerating ? Texts::tr("Wait for answer to complete before adding screenshots")
                        : Texts::tr("Capture screenshot");
}

} // namespace ModeTexts
