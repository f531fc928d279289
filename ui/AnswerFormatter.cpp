/*
 * Hands QML the system's fixed-width font family and the copy-button text that extractCodeBlocks
 * builds from an answer.
 */
#include "ui/AnswerFormatter.h"

#include "ui/AnswerSegments.h"

#include <QFontDatabase>

AnswerFormatter::AnswerFormatter(QObject* parent)
    : QObject(parent) {}

QString AnswerFormatter::monospaceFamily() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString AnswerFormatter::copyText(const QString& answer) const {
    return extractCodeBlocks(answer);
}
