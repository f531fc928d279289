#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// One piece of an answer in answer order: prose between code blocks, or the body of one fenced block.
struct AnswerSegment {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(bool isCode READ isCode)

public:
    enum class Kind { Text, Code };
    Q_ENUM(Kind)

    Kind kind = Kind::Text;
    QString content;

    bool isCode() const { return kind == Kind::Code; }
};

Q_DECLARE_METATYPE(AnswerSegment)

// Splits an answer into trimmed text segments and untouched code bodies. An answer that yields
// nothing (empty or blank) comes back as one text segment holding it unchanged.
QList<AnswerSegment> parseAnswerSegments(const QString& answer);

// The segments of an answer from `from` on (which must be the start of the answer or the end of a
// closed code block), without the blank-answer rule. `closedEnd` is where the last closed code
// block ends (`from` when there is none): text appended to the answer never changes the segments
// before it, so a growing answer needs scanning only from there.
struct AnswerSegmentScan {
    QList<AnswerSegment> segments;
    qsizetype closedEnd = 0;
    // How many of `segments` lie before `closedEnd`.
    qsizetype closedCount = 0;
};
AnswerSegmentScan scanAnswerSegments(const QString& answer, qsizetype from);

// The text the copy actions put on the clipboard: every block that has a line break after its
// opening fence, joined by a blank line; the whole answer when there is no such block.
QString extractCodeBlocks(const QString& answer);

// Whether the answer holds a block that extractCodeBlocks would find (decides "Copy Code").
bool hasCodeBlocks(const QString& answer);

// Code as shown on screen: models often leak Markdown emphasis into code, so every "**" and then
// every remaining "*" is dropped. Copying still uses the answer as received.
QString codeForDisplay(const QString& code);

// A code line drawn in the comment colour: its text without surrounding white space starts with "#".
bool isCommentLine(const QString& line);
