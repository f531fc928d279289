#include "ui/AnswerSegments.h"

#include <optional>

namespace {

const QString kFence = QStringLiteral("```");

// What may follow an opening fence's tag before the block's body: any white space (or none) for
// the blocks an answer is shown in, exactly one line feed for the blocks that are copied.
enum class Opening { AnyWhiteSpace, LineFeed };

struct FencedBlock {
    qsizetype start = 0; // the opening fence
    qsizetype bodyStart = 0;
    qsizetype bodyEnd = 0;
    qsizetype end = 0; // after the closing fence
};

// Past the tag after an opening fence: letters, digits or underscore, in any script.
qsizetype skipTag(QStringView text, qsizetype at) {
    while (at < text.size()) {
        char32_t c = text[at].unicode();
        qsizetype length = 1;
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            length = 2;
        }
        if (c != U'_' && !QChar::isLetterOrNumber(c))
            break;
        at += length;
    }
    return at;
}

// The first fenced block of `text` from `from` on. A block ends at the first fence after its
// body starts; an opening fence that has none after it leaves the rest of the text as it is.
// Scanned by hand rather than with a regular expression: this runs on every streamed fragment,
// and the regular expression engine is half a megabyte of code the program otherwise does not need.
std::optional<FencedBlock> nextBlock(QStringView text, qsizetype from, Opening opening) {
    for (qsizetype open = text.indexOf(kFence, from); open >= 0; open = text.indexOf(kFence, open + 1)) {
        qsizetype body = skipTag(text, open + kFence.size());
        if (opening == Opening::AnyWhiteSpace) {
            while (body < text.size() && text[body].isSpace())
                ++body;
        } else if (body < text.size() && text[body] == u'\n') {
            ++body;
        } else {
            continue;
        }
        const qsizetype close = text.indexOf(kFence, body);
        if (close < 0)
            return std::nullopt;
        return FencedBlock{open, body, close, close + kFence.size()};
    }
    return std::nullopt;
}

void appendTrimmedText(QList<AnswerSegment>& segments, QStringView text) {
    const QString trimmed = text.trimmed().toString();
    if (!trimmed.isEmpty())
        segments.append({AnswerSegment::Kind::Text, trimmed});
}

} // namespace

QList<AnswerSegment> parseAnswerSegments(const QString& answer) {
    QList<AnswerSegment> segments = scanAnswerSegments(answer, 0).segments;
    if (segments.isEmpty())
        return {{AnswerSegment::Kind::Text, answer}};
    return segments;
}

AnswerSegmentScan scanAnswerSegments(const QString& answer, qsizetype from) {
    AnswerSegmentScan scan;
    scan.closedEnd = from;
    const QStringView text(answer);
    while (const auto block = nextBlock(text, scan.closedEnd, Opening::AnyWhiteSpace)) {
        appendTrimmedText(scan.segments, text.mid(scan.closedEnd, block->start - scan.closedEnd));
        scan.segments.append(
            {AnswerSegment::Kind::Code, answer.mid(block->bodyStart, block->bodyEnd - block->bodyStart)});
        scan.closedEnd = block->end;
    }
    scan.closedCount = scan.segments.size();
    appendTrimmedText(scan.segments, text.mid(scan.closedEnd));
    return scan;
}

QString extractCodeBlocks(const QString& answer) {
    QStringList blocks;
    qsizetype at = 0;
    while (const auto block = nextBlock(answer, at, Opening::LineFeed)) {
        blocks.append(answer.mid(block->bodyStart, block->bodyEnd - block->bodyStart));
        at = block->end;
    }
    return blocks.isEmpty() ? answer : blocks.join(QStringLiteral("\n\n"));
}

bool hasCodeBlocks(const QString& answer) {
    return nextBlock(answer, 0, Opening::LineFeed).has_value();
}

QString codeForDisplay(const QString& code) {
    QString shown = code;
    shown.remove(QStringLiteral("**"));
    shown.remove(QLatin1Char('*'));
    return shown;
}

bool isCommentLine(const QString& line) {
    return line.trimmed().startsWith(QLatin1Char('#'));
}
