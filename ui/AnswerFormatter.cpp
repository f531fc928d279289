#include "ui/AnswerFormatter.h"

#include "ui/AnswerRichText.h"
#include "ui/AnswerSegments.h"

#include <QFontDatabase>
#include <QVariantMap>

AnswerFormatter::AnswerFormatter(QObject* parent)
    : QObject(parent) {}

QString AnswerFormatter::monospaceFamily() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QVariantList AnswerFormatter::segments(const QString& answer) const {
    QVariantList list;
    for (const AnswerSegment& segment : parseAnswerSegments(answer)) {
        list.append(QVariantMap{
            {QStringLiteral("isCode"), segment.isCode()},
            {QStringLiteral("content"), segment.content},
            {QStringLiteral("html"), segment.isCode() ? AnswerRichText::fromCode(segment.content)
                                                      : AnswerRichText::fromInlineMarkdown(segment.content)},
        });
    }
    return list;
}

QString AnswerFormatter::copyText(const QString& answer) const {
    return extractCodeBlocks(answer);
}
