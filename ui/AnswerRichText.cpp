/*
 * Renders answer blocks as Qt rich-text HTML. Prose goes through InlineParser, a recursive single
 * pass over inline Markdown that escapes every character it copies. Code is split into lines,
 * escaped and joined with line breaks, with comment lines coloured. Link targets become anchors
 * only when AnswerLinks::isOpenable accepts them.
 */
#include "ui/AnswerRichText.h"

#include "ui/AnswerLinks.h"
#include "ui/AnswerSegments.h"
#include "ui/ProjectNames.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace {

// Bold runs that mention a project name get this colour; other bold runs get kPlainBold.
constexpr auto kProjectBold = "<span style=\"font-weight:700; color:#66ccff;\">";
constexpr auto kPlainBold = "<span style=\"font-weight:600; color:#ffffff;\">";
constexpr auto kInlineCode = "<code style=\"background-color:rgba(255,255,255,28); color:#e8f0f0;\">";
constexpr auto kCommentColour = "#66cc66";

// Newlines become explicit breaks so that a line break survives inside rich text.
void appendEscaped(QString& html, QChar c) {
    switch (c.unicode()) {
    case '&':
        html += QLatin1String("&amp;");
        break;
    case '<':
        html += QLatin1String("&lt;");
        break;
    case '>':
        html += QLatin1String("&gt;");
        break;
    case '"':
        html += QLatin1String("&quot;");
        break;
    case '\n':
        html += QLatin1String("<br/>");
        break;
    default:
        html += c;
    }
}

QString escaped(QStringView text) {
    QString html;
    // Only a lower bound, since escapes lengthen the text.
    html.reserve(text.size());
    for (QChar c : text)
        appendEscaped(html, c);
    return html;
}

// Only ASCII punctuation can be backslash-escaped; a backslash before anything else is kept as
// written.
bool isAsciiPunctuation(QChar c) {
    return c.unicode() < 128 && c.isPunct();
}

// Positions outside the text count as non-word, so a delimiter at either end counts as being at a
// word edge.
bool isWordChar(QStringView s, qsizetype i) {
    return i >= 0 && i < s.size() && s[i].isLetterOrNumber();
}

// The inline Markdown parser: one left-to-right pass, emphasis found by its closing delimiter.
class InlineParser {
public:
    explicit InlineParser(QStringView source)
        : m_s(source) {}

    // Whether the last render styled anything, or dropped or changed any of the text.
    bool styled() const { return m_styled; }

    // The order of the tries matters. Escapes come first so "\*" stays a star. Code spans come
    // before emphasis so markers inside backticks stay literal. Strong comes before emphasis so
    // "**" is not read as two single stars. Anything unmatched is copied escaped, one character at
    // a time.
    QString render() {
        // Reset so that a parser rendered twice reports only the latest render.
        m_styled = false;
        QString html;
        qsizetype i = 0;
        while (i < m_s.size()) {
            if (const auto next = tryEscape(i, html))
                i = *next;
            else if (const auto next = tryCodeSpan(i, html))
                i = *next;
            else if (const auto next = tryStrong(i, html))
                i = *next;
            else if (const auto next = tryEmphasis(i, html))
                i = *next;
            else if (const auto next = tryLink(i, html))
                i = *next;
            else
                appendEscaped(html, m_s[i++]);
        }
        return html;
    }

private:
    std::optional<qsizetype> tryEscape(qsizetype i, QString& html) {
        if (m_s[i] != QLatin1Char('\\') || i + 1 >= m_s.size() || !isAsciiPunctuation(m_s[i + 1]))
            return std::nullopt;
        appendEscaped(html, m_s[i + 1]);
        // Counts as a change because the backslash is dropped.
        m_styled = true;
        return i + 2;
    }

    std::optional<qsizetype> tryCodeSpan(qsizetype i, QString& html) {
        if (m_s[i] != QLatin1Char('`'))
            return std::nullopt;
        qsizetype ticks = 0;
        // Counts the opening run; for "``a`b``", ticks is 2 and the span holds "a`b".
        while (i + ticks < m_s.size() && m_s[i + ticks] == QLatin1Char('`'))
            ++ticks;
        const QString fence(ticks, QLatin1Char('`'));
        const qsizetype close = m_s.indexOf(fence, i + ticks);
        // An unclosed run is copied whole and skipped, so it is never re-read as a shorter fence.
        if (close < 0) {
            html += fence;
            return i + ticks;
        }
        // Span content is escaped but not parsed, so markers inside stay literal.
        html += QLatin1String(kInlineCode) + escaped(m_s.mid(i + ticks, close - i - ticks)) +
                QLatin1String("</code>");
        m_styled = true;
        return close + ticks;
    }

    // "**run**" or "__run__": the run may not start or end with white space.
    std::optional<qsizetype> tryStrong(qsizetype i, QString& html) {
        const QStringView delimiter = m_s.mid(i, 2);
        if (delimiter != u"**" && delimiter != u"__")
            return std::nullopt;
        // An opener after a letter or digit, as in "foo__bar", is not strong.
        if (delimiter == u"__" && isWordChar(m_s, i - 1))
            return std::nullopt;
        const qsizetype start = i + 2;
        if (start >= m_s.size() || m_s[start].isSpace())
            return std::nullopt;
        qsizetype close = m_s.indexOf(delimiter, start);
        // Closers preceded by white space are skipped: in "**a **b**", the closer is the final
        // pair, so the run is "a **b".
        while (close >= 0 && (close == start || m_s[close - 1].isSpace()))
            close = m_s.indexOf(delimiter, close + 1);
        if (close < 0)
            return std::nullopt;
        const QStringView run = m_s.mid(start, close - start);
        // The check sees the run with its inner markup still in place.
        const bool project = mentionsProjectName(run.toString());
        // A fresh parser renders the run, so code, emphasis and links nest inside bold.
        html += QLatin1String(project ? kProjectBold : kPlainBold) + InlineParser(run).render() +
                QLatin1String("</span>");
        m_styled = true;
        return close + 2;
    }

    // "*run*" or "_run_" (underscores only at word edges, so snake_case stays as written).
    std::optional<qsizetype> tryEmphasis(qsizetype i, QString& html) {
        const QChar mark = m_s[i];
        if (mark != QLatin1Char('*') && mark != QLatin1Char('_'))
            return std::nullopt;
        if (mark == QLatin1Char('_') && isWordChar(m_s, i - 1))
            return std::nullopt;
        const qsizetype start = i + 1;
        // A doubled mark that tryStrong refused is not read as emphasis; the first mark is copied
        // and the second may open emphasis on the next step.
        if (start >= m_s.size() || m_s[start].isSpace() || m_s[start] == mark)
            return std::nullopt;
        for (qsizetype close = m_s.indexOf(mark, start); close >= 0; close = m_s.indexOf(mark, close + 1)) {
            // Because the character after the opener is not the mark, close is past start, so
            // close - 1 stays inside the run.
            if (m_s[close - 1].isSpace())
                continue;
            // In "_snake_case_", the middle underscore is followed by a letter, so the emphasis
            // ends at the last one and shows "snake_case".
            if (mark == QLatin1Char('_') && isWordChar(m_s, close + 1))
                continue;
            html += QLatin1String("<i>") + InlineParser(m_s.mid(start, close - start)).render() +
                    QLatin1String("</i>");
            m_styled = true;
            return close + 1;
        }
        return std::nullopt;
    }

    // "[label](target)" on one line.
    std::optional<qsizetype> tryLink(qsizetype i, QString& html) {
        if (m_s[i] != QLatin1Char('['))
            return std::nullopt;
        // The label ends at the first "](" and the target at the next ")".
        const qsizetype labelEnd = m_s.indexOf(u"](", i + 1);
        if (labelEnd < 0)
            return std::nullopt;
        const qsizetype targetEnd = m_s.indexOf(QLatin1Char(')'), labelEnd + 2);
        if (targetEnd < 0)
            return std::nullopt;
        const QStringView label = m_s.mid(i + 1, labelEnd - i - 1);
        const QStringView target = m_s.mid(labelEnd + 2, targetEnd - labelEnd - 2);
        // Anything failing these checks is not a link; the "[" is then copied and parsing goes on
        // from the next character.
        if (label.isEmpty() || label.contains(QLatin1Char('\n')) || target.contains(QLatin1Char('\n')) ||
            target.contains(QLatin1Char(' ')))
            return std::nullopt;
        // A link that would not be opened is not offered as one: its label stays text.
        m_styled = true;
        if (!AnswerLinks::isOpenable(QUrl(target.toString(), QUrl::StrictMode))) {
            html += InlineParser(label).render();
            return targetEnd + 1;
        }
        // The target is escaped so a quote in it cannot end the attribute.
        html += QLatin1String("<a href=\"") + escaped(target) +
                QLatin1String("\" style=\"color:#5eead4;\">") + InlineParser(label).render() +
                QLatin1String("</a>");
        return targetEnd + 1;
    }

    QStringView m_s;
    bool m_styled = false;
};

} // namespace

namespace AnswerRichText {

// The pre-wrap span keeps runs of spaces as written; `styled` may be null when the caller does not
// need it.
QString fromInlineMarkdown(const QString& text, bool* styled) {
    InlineParser parser(text);
    const QString html =
        QLatin1String("<span style=\"white-space:pre-wrap;\">") + parser.render() + QLatin1String("</span>");
    if (styled)
        *styled = parser.styled();
    return html;
}

QString fromCode(const QString& code) {
    QString shown = codeForDisplay(code);
    // The body ends with the line break before its closing fence; shown, it is an empty last line.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    // Each line is escaped on its own so comment lines can be wrapped in their colour.
    const QStringList lines = shown.split(QLatin1Char('\n'));
    QStringList html;
    html.reserve(lines.size());
    for (const QString& line : lines) {
        if (isCommentLine(line))
            html.append(QStringLiteral("<span style=\"color:%1;\">%2</span>")
                            .arg(QLatin1String(kCommentColour), escaped(line)));
        else
            html.append(escaped(line));
    }
    // Joined with breaks inside a pre-wrap span, so indentation is kept.
    return QLatin1String("<span style=\"white-space:pre-wrap; color:#ffffff;\">") +
           html.join(QLatin1String("<br/>")) + QLatin1String("</span>");
}

} // namespace AnswerRichText
