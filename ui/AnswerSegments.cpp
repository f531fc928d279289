#include "ui/AnswerSegments.h"

#include "ui/UiLog.h"

#include <QRegularExpression>

namespace {

// The tag after the opening fence is letters, digits or underscore, in any script; the segment
// pattern allows any white space (or none) after it, the other two need a line break.
constexpr auto kSegmentPattern = R"(```[\w]*\s*([\s\S]*?)```)";
constexpr auto kCopyPattern = R"(```[\w]*\n([\s\S]*?)```)";
constexpr auto kDetectionPattern = R"(```[\w]*\n[\s\S]*?```)";

QRegularExpression fencePattern(const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& segmentPattern() {
    static const QRegularExpression re = fencePattern(kSegmentPattern);
    return re;
}

const QRegularExpression& copyPattern() {
    static const QRegularExpression re = fencePattern(kCopyPattern);
    return re;
}

const QRegularExpression& detectionPattern() {
    static const QRegularExpression re = fencePattern(kDetectionPattern);
    return re;
}

void appendTrimmedText(QList<AnswerSegment>& segments, QStringView text) {
    const QString trimmed = text.trimmed().toString();
    if (!trimmed.isEmpty())
        segments.append({AnswerSegment::Kind::Text, trimmed});
}

} // namespace

QList<AnswerSegment> parseAnswerSegments(const QString& answer) {
    if (!segmentPattern().isValid()) {
        qCWarning(lcUi).noquote() << QStringLiteral("❌ Failed to create regex for code block parsing");
        return {{AnswerSegment::Kind::Text, answer}};
    }
    QList<AnswerSegment> segments = scanAnswerSegments(answer, 0).segments;
    if (segments.isEmpty())
        return {{AnswerSegment::Kind::Text, answer}};
    return segments;
}

AnswerSegmentScan scanAnswerSegments(const QString& answer, qsizetype from) {
    AnswerSegmentScan scan;
    scan.closedEnd = from;
    const QRegularExpression& re = segmentPattern();
    if (!re.isValid()) {
        appendTrimmedText(scan.segments, QStringView(answer).mid(from));
        return scan;
    }
    auto matches = re.globalMatch(answer, from);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        appendTrimmedText(scan.segments,
                          QStringView(answer).mid(scan.closedEnd, match.capturedStart(0) - scan.closedEnd));
        scan.segments.append({AnswerSegment::Kind::Code, match.captured(1)});
        scan.closedEnd = match.capturedEnd(0);
    }
    scan.closedCount = scan.segments.size();
    appendTrimmedText(scan.segments, QStringView(answer).mid(scan.closedEnd));
    return scan;
}

QString extractCodeBlocks(const QString& answer) {
    const QRegularExpression& re = copyPattern();
    if (!re.isValid())
        return answer;

    QStringList blocks;
    auto matches = re.globalMatch(answer);
    while (matches.hasNext())
        blocks.append(matches.next().captured(1));
    return blocks.isEmpty() ? answer : blocks.join(QStringLiteral("\n\n"));
}

bool hasCodeBlocks(const QString& answer) {
    const QRegularExpression& re = detectionPattern();
    return re.isValid() && re.match(answer).hasMatch();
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
