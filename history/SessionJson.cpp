/*
 * Converts sessions and their question/answer pairs to and from JSON. encode and decode wrap the
 * object converters, which check keys one by one in a fixed order and stop at the first problem,
 * returning its message in a Result. Helpers here build those messages and check fixed-width text
 * by hand. Writing and reading therefore agree on exactly one text shape for UUIDs and for time
 * stamps.
 */
#include "history/SessionJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <string_view>

namespace SessionJson {
namespace {

// Writing and reading share these key names, so both sides spell them the same way.
const QString kId = QStringLiteral("id");
const QString kQuestion = QStringLiteral("question");
const QString kAnswer = QStringLiteral("answer");
const QString kMode = QStringLiteral("mode");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kSessionName = QStringLiteral("sessionName");
const QString kQuestionCount = QStringLiteral("questionCount");
const QString kConversationHistory = QStringLiteral("conversationHistory");
const QString kModesUsed = QStringLiteral("modesUsed");
const QString kContextUsed = QStringLiteral("contextUsed");

QString missingKey(const QString& key) {
    return QStringLiteral("missing key \"%1\"").arg(key);
}

QString wrongType(const QString& key, const char* expected) {
    // Produces messages such as: key "questionCount" is not an integer; `expected` is the phrase
    // that follows "is not".
    return QStringLiteral("key \"%1\" is not %2").arg(key, QLatin1StringView(expected));
}

// A required string; the error names the key.
Result<QString> requiredString(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return Result<QString>::failure(missingKey(key));
    // A null value also ends up here, so a required string can never be null.
    if (!it->isString())
        return Result<QString>::failure(wrongType(key, "a string"));
    return Result<QString>::success(it->toString());
}

// Missing or null means absent; any other non-string is an error.
Result<std::optional<QString>> optionalString(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return Result<std::optional<QString>>::success(std::nullopt);
    if (!it->isString())
        return Result<std::optional<QString>>::failure(wrongType(key, "a string"));
    return Result<std::optional<QString>>::success(it->toString());
}

Result<QUuid> requiredUuid(const QJsonObject& object, const QString& key) {
    const auto text = requiredString(object, key);
    // A missing or non-string value keeps requiredString's message; only text of the wrong shape
    // gets the UUID message.
    if (!text)
        return Result<QUuid>::failure(text.error());
    const auto id = parseUuid(text.value());
    if (!id)
        return Result<QUuid>::failure(wrongType(key, "a UUID"));
    return Result<QUuid>::success(*id);
}

// Whether `text` has the shape of `pattern`, character for character: 'd' stands for an ASCII
// digit, 'x' for a hexadecimal one, anything else for itself. (Checked by hand rather than with
// a regular expression: the history is saved during an interview, and the regular expression
// engine is half a megabyte of code the program would otherwise not need then.)
bool fitsPattern(QStringView text, std::u16string_view pattern) {
    // Comparing lengths first lets the loop index both strings without bounds checks; both lengths
    // count UTF-16 code units.
    if (text.size() != qsizetype(pattern.size()))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t want = pattern[std::size_t(i)];
        // The explicit range keeps out digits from other scripts, which QChar::isDigit would
        // accept.
        const bool digit = c >= u'0' && c <= u'9';
        const bool fits = want == u'd'   ? digit
                          : want == u'x' ? digit || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')
                                         : c == want;
        if (!fits)
            return false;
    }
    return true;
}

} // namespace

QString uuidText(const QUuid& id) {
    // Gives 36 characters: groups of 8, 4, 4, 4 and 12 upper-case hex digits joined by hyphens.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text) {
    // Only the canonical hyphenated form, in either case; QUuid alone would also take braces.
    if (!fitsPattern(text, u"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"))
        return std::nullopt;
    return QUuid::fromString(text);
}

QString timestampText(const QDateTime& timestamp) {
    if (!timestamp.isValid())
        return {};
    const QDateTime utc = timestamp.toUTC();
    const int year = utc.date().year();
    // Only years 1 to 9999 fill the four-digit field exactly, as the dddd pattern in
    // parseTimestamp requires; a five-digit or negative year would be written in a form that
    // cannot be read back.
    if (year < 1 || year > 9999)
        return {};
    // Sub-second parts are dropped: the stored form has whole seconds only.
    const QTime time = utc.time();
    // Each field is zero-padded to its width, so the text is always 20 characters long and matches
    // the pattern parseTimestamp checks.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", year, utc.date().month(), utc.date().day(),
                             time.hour(), time.minute(), time.second());
}

std::optional<QDateTime> parseTimestamp(const QString& text) {
    if (!fitsPattern(text, u"dddd-dd-ddTdd:dd:ddZ"))
        return std::nullopt;
    // Offsets follow the fixed layout: year at 0 with 4 digits, then month at 5, day at 8, hour at
    // 11, minute at 14 and second at 17, each with 2 digits.
    const auto number = [&text](qsizetype at, qsizetype length) {
        return QStringView(text).mid(at, length).toInt();
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    // The pattern accepts any digits, so only these checks catch a month of 13, a day 30 in
    // February, an hour of 24 or a second of 60; a year of 0000 is refused as well.
    if (!date.isValid() || !time.isValid() || date.year() < 1)
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QJsonObject pairToJson(const QAPair& pair) {
    // All four fields are always written, even an empty mode; the id is upper-case like session
    // ids.
    return QJsonObject{
        {kId, uuidText(pair.id)},
        {kQuestion, pair.question},
        {kAnswer, pair.answer},
        {kMode, pair.mode},
    };
}

Result<QAPair> pairFromJson(const QJsonValue& json) {
    if (!json.isObject())
        return Result<QAPair>::failure(QStringLiteral("a conversation entry is not an object"));
    const QJsonObject object = json.toObject();

    QAPair pair;
    // The id is checked before the text fields, so an entry with both a bad id and a missing
    // question reports the id.
    const auto id = requiredUuid(object, kId);
    if (!id)
        return Result<QAPair>::failure(id.error());
    pair.id = id.value();
    // Pointers to members let one loop run the same required-string check on question, answer and
    // mode; the first failure ends the loop.
    for (const auto& [key, field] : {std::pair{kQuestion, &QAPair::question},
                                     std::pair{kAnswer, &QAPair::answer}, std::pair{kMode, &QAPair::mode}}) {
        const auto text = requiredString(object, key);
        if (!text)
            return Result<QAPair>::failure(text.error());
        // Any string is accepted for mode; its value is not compared against a list.
        pair.*field = text.value();
    }
    return Result<QAPair>::success(pair);
}

Result<QJsonObject> sessionToJson(const InterviewSession& session) {
    const QString timestamp = timestampText(session.timestamp);
    // No object is built for a time stamp that cannot be written, so encode fails as a whole.
    if (timestamp.isEmpty())
        return Result<QJsonObject>::failure(QStringLiteral("the session time stamp cannot be written"));

    QJsonArray history;
    for (const QAPair& pair : session.conversationHistory)
        history.append(pairToJson(pair));

    // questionCount is written as stored, whatever the number of pairs in the history.
    QJsonObject object{
        {kId, uuidText(session.id)},
        {kTimestamp, timestamp},
        {kQuestionCount, session.questionCount},
        {kConversationHistory, history},
        {kModesUsed, QJsonArray::fromStringList(session.modesUsed)},
    };
    // Absent optional fields are left out entirely rather than written as null; optionalString
    // reads both forms back as absent.
    if (session.sessionName)
        object.insert(kSessionName, *session.sessionName);
    if (session.contextUsed)
        object.insert(kContextUsed, *session.contextUsed);
    return Result<QJsonObject>::success(object);
}

Result<InterviewSession> sessionFromJson(const QJsonValue& json) {
    using R = Result<InterviewSession>;
    // Keys are checked in this order: id, timestamp, sessionName, questionCount,
    // conversationHistory, modesUsed, contextUsed; the first failure is the one reported.
    if (!json.isObject())
        return R::failure(QStringLiteral("a session is not a JSON object"));
    const QJsonObject object = json.toObject();
    InterviewSession session;

    const auto id = requiredUuid(object, kId);
    if (!id)
        return R::failure(id.error());
    session.id = id.value();

    const auto timestamp = requiredString(object, kTimestamp);
    if (!timestamp)
        return R::failure(timestamp.error());
    const auto parsedTimestamp = parseTimestamp(timestamp.value());
    if (!parsedTimestamp)
        return R::failure(wrongType(kTimestamp, "an ISO 8601 UTC time with whole seconds"));
    session.timestamp = *parsedTimestamp;

    const auto name = optionalString(object, kSessionName);
    if (!name)
        return R::failure(name.error());
    session.sessionName = name.value();

    const auto count = object.constFind(kQuestionCount);
    if (count == object.constEnd())
        return R::failure(missingKey(kQuestionCount));
    // toInteger falls back to its argument for anything that is not a whole number in range,
    // so two different fallbacks tell the cases apart.
    if (!count->isDouble() || count->toInteger(0) != count->toInteger(1))
        return R::failure(wrongType(kQuestionCount, "an integer"));
    // For 4, both calls above return 4 and the value is kept. For 3.5 they return 0 and 1, and for
    // a value outside the 64-bit range they also differ, so both were refused.
    session.questionCount = count->toInteger();

    const auto history = object.constFind(kConversationHistory);
    if (history == object.constEnd())
        return R::failure(missingKey(kConversationHistory));
    if (!history->isArray())
        return R::failure(wrongType(kConversationHistory, "an array"));
    // One malformed entry rejects the whole session, not just that entry; entries keep their array
    // order.
    for (const QJsonValue& entry : history->toArray()) {
        auto pair = pairFromJson(entry);
        if (!pair)
            return R::failure(pair.error());
        session.conversationHistory.append(pair.value());
    }

    const auto modes = object.constFind(kModesUsed);
    if (modes == object.constEnd())
        return R::failure(missingKey(kModesUsed));
    if (!modes->isArray())
        return R::failure(wrongType(kModesUsed, "an array"));
    for (const QJsonValue& mode : modes->toArray()) {
        // A single non-string element, as in ["AUTO", 1], fails the whole session.
        if (!mode.isString())
            return R::failure(wrongType(kModesUsed, "an array of strings"));
        session.modesUsed.append(mode.toString());
    }

    const auto context = optionalString(object, kContextUsed);
    if (!context)
        return R::failure(context.error());
    session.contextUsed = context.value();

    return R::success(session);
}

Result<QByteArray> encode(const InterviewSession& session) {
    const auto object = sessionToJson(session);
    if (!object)
        return Result<QByteArray>::failure(object.error());
    return Result<QByteArray>::success(QJsonDocument(object.value()).toJson(QJsonDocument::Compact));
}

Result<InterviewSession> decode(const QByteArray& bytes) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Empty or truncated bytes fail here, with Qt's parse message appended.
    if (parseError.error != QJsonParseError::NoError)
        return Result<InterviewSession>::failure(
            QStringLiteral("not valid JSON: %1").arg(parseError.errorString()));
    // Valid JSON whose top level is an array is refused here.
    if (!document.isObject())
        return Result<InterviewSession>::failure(QStringLiteral("a session is not a JSON object"));
    return sessionFromJson(document.object());
}

} // namespace SessionJson
