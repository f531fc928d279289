/*
 * Extracts plain text from RTF bytes in a single forward pass that feeds a ResumeTextSink.
 * RtfParser walks the input byte by byte. It saves the group state on each opening brace and
 * restores it on the matching closing one, so a skipped destination such as the font table stays
 * skipped only inside its own group. Literal bytes collect in a pending buffer and are decoded in
 * the document's code page when a group boundary, a text-producing control word or the end of
 * input flushes them. The parse stops as soon as the sink is full or cancelled, and read returns
 * whatever the sink reports.
 */
#include "context/RtfTextReader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>

namespace {

// Bytes 0x80-0x9F of Windows-1252, the default RTF code page; the rest of it is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Control words that open a destination whose contents are not resume text; meeting one sets skip
// for the rest of the current group.
const QSet<QByteArray>& skippedDestinations() {
    static const QSet<QByteArray> names{
        "fonttbl",    "colortbl",
        "stylesheet", "info",
        "pict",       "header",
        "headerl",    "headerr",
        "headerf",    "footer",
        "footerl",    "footerr",
        "footerf",    "footnote",
        "listtable",  "listoverridetable",
        "revtbl",     "rsidtbl",
        "generator",  "xmlnstbl",
        "themedata",  "colorschememapping",
        "datastore",  "latentstyles",
        "object",     "objdata",
        "fldinst",    "filetbl",
        "pn",         "private",
        "userprops",  "docvar",
        "nonshppict", "shpinst",
        "mmathPr",
    };
    return names;
}

// Control words that stand for text, mapped to the characters appended in their place; for
// example, \par becomes a newline and \cell becomes a tab.
const QHash<QByteArray, QString>& textWords() {
    static const QHash<QByteArray, QString> words{
        {"par", QStringLiteral("\n")},         {"line", QStringLiteral("\n")},
        {"sect", QStringLiteral("\n")},        {"page", QStringLiteral("\n")},
        {"row", QStringLiteral("\n")},         {"tab", QStringLiteral("\t")},
        {"cell", QStringLiteral("\t")},        {"emdash", QString(QChar(0x2014))},
        {"endash", QString(QChar(0x2013))},    {"bullet", QString(QChar(0x2022))},
        {"lquote", QString(QChar(0x2018))},    {"rquote", QString(QChar(0x2019))},
        {"ldblquote", QString(QChar(0x201C))}, {"rdblquote", QString(QChar(0x201D))},
        {"emspace", QStringLiteral(" ")},      {"enspace", QStringLiteral(" ")},
        {"qmspace", QStringLiteral(" ")},
    };
    return words;
}

class RtfParser {
public:
    RtfParser(const QByteArray& input, ResumeTextSink& sink)
        : m_in(input)
        , m_sink(sink) {}

    void run() {
        while (m_pos < m_in.size() && !m_sink.shouldStop()) {
            const char c = m_in.at(m_pos);
            if (c == '{') {
                ++m_pos;
                flush();
                m_stack.append(m_state);
                m_skipCount = 0;
            } else if (c == '}') {
                ++m_pos;
                flush();
                if (m_stack.isEmpty())
                    break; // an unmatched closing brace: the document has ended
                m_state = m_stack.takeLast();
                m_skipCount = 0;
                // For "{\rtf1 Hi}", the first brace pushes the default state and this closing
                // brace empties the stack again, so the parse ends after "Hi".
                if (m_stack.isEmpty())
                    break; // the document's own group is closed; trailing bytes are not text
            } else if (c == '\\') {
                ++m_pos;
                control();
            } else if (c == '\r' || c == '\n') {
                ++m_pos; // line breaks in the source are formatting of the file, not text
            } else {
                ++m_pos;
                if (m_skipCount > 0)
                    --m_skipCount;
                else
                    byte(c);
            }
        }
        flush();
    }

private:
    struct GroupState {
        // Set once a destination is being ignored. It is saved and restored with the group, so it
        // ends at that group's closing brace.
        bool skip = false;
        int unicodeSkip = 1;
    };

    void control() {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in.at(m_pos);
        if (std::isalpha(static_cast<unsigned char>(c)))
            word();
        else
            symbol(c);
    }

    void symbol(char c) {
        ++m_pos;
        if (c == '*') {
            m_state.skip = true; // an optional destination this reader does not know
            return;
        }
        if (m_skipCount > 0) {
            --m_skipCount;
            if (c == '\'')
                m_pos = std::min(m_pos + 2, m_in.size());
            return;
        }
        switch (c) {
        case '\'': {
            const QByteArray hex = m_in.mid(m_pos, 2);
            m_pos = std::min(m_pos + 2, m_in.size());
            bool ok = false;
            const int value = hex.toInt(&ok, 16);
            if (ok)
                byte(static_cast<char>(value));
            break;
        }
        case '\\':
        case '{':
        case '}':
            byte(c);
            break;
        case '~':
            text(QString(QChar(0x00A0)));
            break;
        case '_':
            text(QStringLiteral("-"));
            break;
        case '\n':
        case '\r':
            text(QStringLiteral("\n"));
            break;
        default:
            break; // optional hyphen, formula character and the like carry no text
        }
    }

    void word() {
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in.at(m_pos))))
            ++m_pos;
        const QByteArray name = m_in.mid(start, m_pos - start);

        bool hasParameter = false;
        int parameter = 0;
        const qsizetype numberStart = m_pos;
        if (m_pos < m_in.size() && m_in.at(m_pos) == '-')
            ++m_pos;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in.at(m_pos))))
            ++m_pos;
        // A lone "-" moves m_pos but fails toInt, so the word ends up with no parameter.
        if (m_pos > numberStart) {
            bool ok = false;
            parameter = m_in.mid(numberStart, m_pos - numberStart).toInt(&ok);
            hasParameter = ok;
        }
        if (m_pos < m_in.size() && m_in.at(m_pos) == ' ')
            ++m_pos; // the delimiting space belongs to the control word

        // The skip count and skip state are ignored here because the N bytes after \binN are raw
        // data, and reading them as RTF could open or close groups.
        if (name == "bin") {
            // Raw binary data follows; it must be jumped over whatever state we are in.
            m_pos = std::min(m_pos + std::max(parameter, 0), m_in.size());
            return;
        }
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        if (skippedDestinations().contains(name)) {
            m_state.skip = true;
            return;
        }
        if (name == "ansicpg" && hasParameter) {
            m_codepage = parameter;
        } else if (name == "uc" && hasParameter) {
            m_state.unicodeSkip = std::max(parameter, 0);
        } else if (name == "u" && hasParameter) {
            const int unit = parameter < 0 ? parameter + 65536 : parameter;
            text(QString(QChar(static_cast<char16_t>(unit))));
            m_skipCount = m_state.unicodeSkip;
        } else if (const auto found = textWords().constFind(name); found != textWords().constEnd()) {
            text(found.value());
        }
    }

    // Bytes wait in m_pending so that a multi-byte sequence, such as UTF-8 split over several \'hh
    // escapes, is decoded as a whole.
    void byte(char c) {
        if (!m_state.skip)
            m_pending.append(c);
    }

    void text(const QString& s) {
        if (m_state.skip)
            return;
        // Pending bytes go out first so that decoded text and the inserted character stay in
        // document order.
        flush();
        m_sink.append(s);
    }

    void flush() {
        if (m_pending.isEmpty())
            return;
        m_sink.append(decode(m_pending));
        m_pending.clear();
    }

    QString decode(const QByteArray& bytes) const {
        // Code page 65001 is read as UTF-8. Another non-1252 value, such as 1251, is tried through
        // the decoder named "windows-1251". An unknown name falls back to the built-in table
        // below.
        if (m_codepage == 65001)
            return QString::fromUtf8(bytes);
        if (m_codepage != 1252) {
            QStringDecoder decoder(QByteArray("windows-" + QByteArray::number(m_codepage)).constData());
            if (decoder.isValid())
                return decoder.decode(bytes);
        }
        QString result;
        result.reserve(bytes.size());
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // Bytes 0x80 to 0x9F come from the table; every other byte maps to the code point of
            // the same value.
            result += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
        }
        return result;
    }

    const QByteArray& m_in;
    qsizetype m_pos = 0;
    QList<GroupState> m_stack;
    GroupState m_state;
    int m_skipCount = 0;
    int m_codepage = 1252;
    QByteArray m_pending;
    ResumeTextSink& m_sink;
};

} // namespace

ResumeReadResult RtfTextReader::read(const QString&, const QByteArray& bytes, ResumeTextSink& sink) {
    // Leading whitespace is allowed before the signature within the first 64 bytes. Anything else
    // returns a Failed result without parsing.
    if (!bytes.left(64).trimmed().startsWith("{\\rtf"))
        return ResumeReadResult::failure(QStringLiteral("not an RTF document"));
    RtfParser(bytes, sink).run();
    return sink.finish();
}
