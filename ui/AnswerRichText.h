#pragma once

#include <QString>

// Styled text of answer segments as Qt rich text (the HTML subset Qt's text items draw).
namespace AnswerRichText {

// Prose: inline Markdown only (bold, italic, inline code, links); headings, lists and quotes stay
// literal, and white space and line breaks are kept. Bold runs that mention a project name are
// accented; other bold runs are semibold white. Colours apply on top of the base text colour.
QString fromInlineMarkdown(const QString& text);

// Whether fromInlineMarkdown would style any of the text; prose without markup can be shown as it is.
bool hasInlineMarkup(const QString& text);

// Code as shown: asterisks removed, everything white, comment lines ("#" after indentation) green.
QString fromCode(const QString& code);

} // namespace AnswerRichText
