#include "engine/ModeTexts.h"

#include <QStringList>

namespace ModeTexts {

int codingBufferQuestionCount(const QString& codingBuffer) {
    int count = 0;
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
        return QStringLiteral("AUTO MODE - Listening");
    case ListeningMode::Hold:
        return QStringLiteral("HOLD MODE - Muted");
    case ListeningMode::Coding:
        if (codingQuestionCount > 0)
            return QStringLiteral("CODING MODE - %1 buffered").arg(codingQuestionCount);
        return QStringLiteral("CODING MODE - Ready");
    }
    return {};
}

QString codingButtonLabel(ListeningMode mode, int codingQuestionCount) {
    if (mode != ListeningMode::Coding)
        return QStringLiteral("CODING");
    if (codingQuestionCount > 0)
        return QStringLiteral("🚀 SEND (%1)").arg(codingQuestionCount);
    return QStringLiteral("🚀 SEND TO AI");
}

QString holdButtonLabel(ListeningMode mode) {
    return mode == ListeningMode::Hold ? QStringLiteral("RESUME") : QStringLiteral("HOLD");
}

QString modeBanner(ListeningMode mode, bool holdModeLocked) {
    if (holdModeLocked)
        return QStringLiteral("LOCKED - Answer processing...");
    if (mode == ListeningMode::Hold)
        return QStringLiteral("MIC MUTED - Click HOLD again to capture");
    return {};
}

QString startButtonLabel(bool isInterviewActive, bool isStartingSession) {
    // A start in progress is already live: "Starting..." wins until it has finished.
    if (isStartingSession)
        return QStringLiteral("Starting...");
    if (isInterviewActive)
        return QStringLiteral("Stop Copilot");
    return QStringLiteral("Start Copilot");
}

QString screenshotButtonLabel(int attachedCount) {
    if (attachedCount <= 0)
        return QStringLiteral("Add Screenshot");
    return QStringLiteral("%1 Screenshot%2")
        .arg(attachedCount)
        .arg(attachedCount > 1 ? QStringLiteral("s") : QString());
}

QString screenshotHelpText(bool isGenerating) {
    return isGenerating ? QStringLiteral("Wait for answer to complete before adding screenshots")
                        : QStringLiteral("Capture screenshot");
}

} // namespace ModeTexts
