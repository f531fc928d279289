#pragma once

#include <QString>

// Styled text of answer segments as Qt rich text (the HTML subset Qt's text items draw).
namespace AnswerRichText {

// Prose: inline Markdown only (bold, italic, inline code, links); headings, lists and quotes stay
// literal, and white space and line breaks are kept. Bold runs that mention a project name are
// accented; other bold runs are semibold white. Colours apply on top of the base text colour.
// `styled`, when given, says whether any markup took effect: text where none did can be shown as
// written, without rich text.
QString fromInlineMarkdown(const QString& text, bool* styled = nullptr);

// Code as shown: asterisks removed, everything white, comment lines ("#" after indentation) green.
QString fromCode(const QString& code);

} // namespace AnswerRichText
