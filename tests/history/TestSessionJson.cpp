/*
 * Checks SessionJson, which turns an InterviewSession into compact JSON bytes and back, and
 * reports results through ok(), value() and error(). Round trips confirm each field survives
 * except sub-second time. Absent name and context are left out of the written form and read back
 * as absent. The written form uses upper-case UUIDs, UTC times with a "Z" suffix and a number for
 * questionCount. The decoding tables start from validObject and change one key at a time. They
 * list variants that must be accepted and malformed inputs that must be rejected with an error
 * naming the key at fault. timestampText, parseUuid and uuidText are also tested directly.
 */
#include "history/SessionJson.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Both ids are in the upper-case hyphenated form the encoder writes. Tests lower-case them to
// build accepted variants.
const QString kSessionId = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kPairId = QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// A record as a file would hold it, for the decoding tables to break one key at a time.
QJsonObject validObject() {
    // Holds all seven keys with valid values, so each table row breaks only the key it names.
    return QJsonObject{
        {"id", kSessionId},
        {"timestamp", "2025-03-14T09:26:53Z"},
        {"sessionName", "Mock"},
        {"questionCount", 1},
        {"conversationHistory",
         QJsonArray{QJsonObject{{"id", kPairId}, {"question", "Q?"}, {"answer", "A."}, {"mode", "AUTO"}}}},
        {"modesUsed", QJsonArray{"AUTO"}},
        {"contextUsed", "Resume context active"},
    };
}

// Returns a copy with one key of the first pair set or, when remove is true, deleted. QJson arrays
// and objects are values, so the edited pair and history must both be written back into the copy.
QJsonObject withFirstPair(QJsonObject object, const QString& key, const QJsonValue& value,
                          bool remove = false) {
    QJsonArray history = object.value("conversationHistory").toArray();
    QJsonObject pair = history.at(0).toObject();
    if (remove)
        pair.remove(key);
    else
        pair.insert(key, value);
    history.replace(0, pair);
    object.insert("conversationHistory", history);
    return object;
}

// Compact bytes, as the encoder itself writes them.
QByteArray bytesOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Starts from validObject and sets or adds one key, leaving every other key valid.
QByteArray with(const QString& key, const QJsonValue& value) {
    QJsonObject object = validObject();
    object.insert(key, value);
    return bytesOf(object);
}

// Starts from validObject and drops one key; used for the required-key rows.
QByteArray without(const QString& key) {
    QJsonObject object = validObject();
    object.remove(key);
    return bytesOf(object);
}

// The time carries 789 ms, so the dropped fraction is visible. The name holds a non-ASCII mark,
// and the first answer contains quotes and newlines, so escaping is exercised. The second pair's
// id is random on each run.
InterviewSession fullSession() {
    InterviewSession session;
    session.id = QUuid::fromString(kSessionId);
    session.timestamp = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 789), Qt::UTC);
    session.sessionName = QStringLiteral("Final round ✓");
    session.conversationHistory = {
        QAPair{QUuid::fromString(kPairId), QStringLiteral("Tell me about yourself"),
               QStringLiteral("I build things.\n```python\nprint(\"hi\")\n```"), QStringLiteral("AUTO")},
        QAPair{QUuid::createUuid(), QStringLiteral("Reverse a list"), QStringLiteral("Use slicing."),
               QStringLiteral("CODING")},
    };
    session.questionCount = 2;
    session.modesUsed = {QStringLiteral("AUTO"), QStringLiteral("CODING")};
    session.contextUsed = QStringLiteral("Manual context: Senior engineer...");
    return session;
}

} // namespace

class TestSessionJson : public QObject {
    Q_OBJECT

private slots:
    // Every field and every pair must come back equal, in the same order.
    void roundTripKeepsEveryField() {
        const InterviewSession original = fullSession();
        const auto bytes = SessionJson::encode(original);
        QVERIFY2(bytes.ok(), qPrintable(bytes.error()));
        const auto decoded = SessionJson::decode(bytes.value());
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));

        const InterviewSession& copy = decoded.value();
        QCOMPARE(copy.id, original.id);
        // Fractions of a second are not stored.
        QCOMPARE(copy.timestamp, QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC));
        QCOMPARE(copy.sessionName, original.sessionName);
        QCOMPARE(copy.questionCount, 2);
        QCOMPARE(copy.modesUsed, original.modesUsed);
        QCOMPARE(copy.contextUsed, original.contextUsed);
        QCOMPARE(copy.conversationHistory.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            QCOMPARE(copy.conversationHistory[i].id, original.conversationHistory[i].id);
            QCOMPARE(copy.conversationHistory[i].question, original.conversationHistory[i].question);
            QCOMPARE(copy.conversationHistory[i].answer, original.conversationHistory[i].answer);
            QCOMPARE(copy.conversationHistory[i].mode, original.conversationHistory[i].mode);
        }
        // The name shown to the user is derived the same way after decoding.
        QCOMPARE(copy.displayName(), original.displayName());
    }

    // An unset optional must leave its key out of the JSON entirely, not write null, and must
    // decode as unset.
    void absentOptionalsAreLeftOutAndStayAbsent() {
        InterviewSession session = fullSession();
        session.sessionName.reset();
        session.contextUsed.reset();
        const QByteArray bytes = SessionJson::encode(session).value();
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QVERIFY(!object.contains("sessionName"));
        QVERIFY(!object.contains("contextUsed"));

        const auto decoded = SessionJson::decode(bytes);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QVERIFY(!decoded.value().sessionName.has_value());
        QVERIFY(!decoded.value().contextUsed.has_value());
    }

    // An empty name differs from no name: it is written and read back as a present, empty string.
    void emptyNameIsKeptAsEmptyString() {
        InterviewSession session = fullSession();
        session.sessionName = QString();
        const auto decoded = SessionJson::decode(SessionJson::encode(session).value());
        QVERIFY(decoded.ok());
        QVERIFY(decoded.value().sessionName.has_value());
        QCOMPARE(*decoded.value().sessionName, QString());
    }

    // 11:26:53 at +02:00 is 09:26:53 UTC. Re-serializing the parsed bytes in compact form must
    // give the same bytes, which proves the output was already compact.
    void writtenFormIsCompactWithUpperCaseIdsAndZuluTime() {
        InterviewSession session = fullSession();
        session.id = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4711-8abc-def012345678"));
        // Written in UTC whatever zone the time was taken in.
        session.timestamp = QDateTime(QDate(2025, 3, 14), QTime(11, 26, 53), QTimeZone(2 * 3600));
        const QByteArray bytes = SessionJson::encode(session).value();

        QVERIFY(!bytes.contains('\n'));
        QCOMPARE(QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact), bytes);
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(object.value("id").toString(), QStringLiteral("A1B2C3D4-E5F6-4711-8ABC-DEF012345678"));
        QCOMPARE(object.value("timestamp").toString(), QStringLiteral("2025-03-14T09:26:53Z"));
        // questionCount must be a JSON number, not a string.
        QCOMPARE(object.value("questionCount").type(), QJsonValue::Double);
        const QString pairId =
            object.value("conversationHistory").toArray().at(1).toObject().value("id").toString();
        QCOMPARE(pairId, pairId.toUpper());
        // 36 characters is 32 hex digits plus 4 hyphens, with no braces.
        QCOMPARE(pairId.size(), 36);
        // The seven keys are id, timestamp, sessionName, questionCount, conversationHistory,
        // modesUsed and contextUsed.
        QCOMPARE(object.keys().size(), 7);
    }

    void timestampText_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");

        // The required form is YYYY-MM-DDTHH:MM:SSZ in UTC.
        QTest::newRow("whole seconds") << QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC)
                                       << QStringLiteral("2025-03-14T09:26:53Z");
        // 23:59:59.999 on Dec 31 must not round up into the next year, so the fraction is cut off,
        // not rounded.
        QTest::newRow("fraction dropped, not rounded")
            << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
            << QStringLiteral("2025-12-31T23:59:59Z");
        // Year 987 is zero-padded to four digits, giving "0987".
        QTest::newRow("small year padded")
            << QDateTime(QDate(987, 1, 2), QTime(3, 4, 5), Qt::UTC) << QStringLiteral("0987-01-02T03:04:05Z");
        // A time that cannot be written gives an empty string instead of a partial text.
        QTest::newRow("invalid time cannot be written") << QDateTime() << QString();
        QTest::newRow("five-digit year cannot be written")
            << QDateTime(QDate(12345, 1, 1), QTime(0, 0), Qt::UTC) << QString();
    }

    void timestampText() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(SessionJson::timestampText(time), text);
    }

    // An invalid timestamp makes the whole encode fail, with a non-empty error message.
    void unwritableTimestampFailsToEncode() {
        InterviewSession session = fullSession();
        session.timestamp = QDateTime();
        const auto bytes = SessionJson::encode(session);
        QVERIFY(!bytes.ok());
        QVERIFY(!bytes.error().isEmpty());
    }

    // Each row changes one thing from the valid record, and every row must still decode.
    void acceptedVariants_data() {
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("lower-case session id") << with("id", kSessionId.toLower());
        QTest::newRow("lower-case pair id") << bytesOf(withFirstPair(validObject(), "id", kPairId.toLower()));
        QTest::newRow("null session name") << with("sessionName", QJsonValue::Null);
        QTest::newRow("null context") << with("contextUsed", QJsonValue::Null);
        // Removing both optionals at once must still decode.
        QTest::newRow("missing optionals") << [] {
            QJsonObject object = validObject();
            object.remove("sessionName");
            object.remove("contextUsed");
            return bytesOf(object);
        }();
        QTest::newRow("unknown keys ignored") << with("futureField", QJsonObject{{"x", 1}});
        QTest::newRow("unknown pair key ignored") << bytesOf(withFirstPair(validObject(), "screenshots", 3));
        QTest::newRow("empty history and modes") << [] {
            QJsonObject object = validObject();
            object.insert("conversationHistory", QJsonArray());
            object.insert("modesUsed", QJsonArray());
            object.insert("questionCount", 0);
            return bytesOf(object);
        }();
        QTest::newRow("indented file") << QJsonDocument(validObject()).toJson(QJsonDocument::Indented);
        QTest::newRow("leap day") << with("timestamp", "2024-02-29T00:00:00Z");
    }

    // Beyond ok(), the id must match the source text case-insensitively, and uuidText must give
    // its upper-case form. A name or context counts as present only when the source held a string
    // there, so null reads as absent.
    void acceptedVariants() {
        QFETCH(QByteArray, json);
        const auto decoded = SessionJson::decode(json);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        const QJsonObject source = QJsonDocument::fromJson(json).object();
        QCOMPARE(decoded.value().id, QUuid::fromString(source.value("id").toString()));
        QCOMPARE(SessionJson::uuidText(decoded.value().id), source.value("id").toString().toUpper());
        QCOMPARE(decoded.value().sessionName.has_value(), source.value("sessionName").isString());
        QCOMPARE(decoded.value().contextUsed.has_value(), source.value("contextUsed").isString());
    }

    // 2^53 + 1 is 9007199254740993, the first integer a double cannot hold. It must come back
    // exact, so the count cannot pass through a double.
    void largeQuestionCountIsExact() {
        InterviewSession session = fullSession();
        session.questionCount = (qint64(1) << 53) + 1;
        const auto decoded = SessionJson::decode(SessionJson::encode(session).value());
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QCOMPARE(decoded.value().questionCount, (qint64(1) << 53) + 1);
    }

    // Each row gives the key its error must name. Rows with an empty word accept any non-empty
    // message.
    void rejected_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mentions"); // a word the error must name; empty: any message

        // All five of these keys are required; decoding fails when any one is missing.
        for (const char* key : {"id", "timestamp", "questionCount", "conversationHistory", "modesUsed"})
            QTest::addRow("missing %s", key) << without(key) << QString::fromLatin1(key);

        // questionCount must be an integer JSON number. A string, a fraction, a bool or null is
        // refused.
        QTest::newRow("questionCount as string")
            << with("questionCount", "3") << QStringLiteral("questionCount");
        QTest::newRow("questionCount fractional")
            << with("questionCount", 2.5) << QStringLiteral("questionCount");
        QTest::newRow("questionCount bool") << with("questionCount", true) << QStringLiteral("questionCount");
        QTest::newRow("questionCount null")
            << with("questionCount", QJsonValue::Null) << QStringLiteral("questionCount");
        // Ids must be the bare 36-character hyphenated text: no braces, no missing hyphens, no
        // numbers.
        QTest::newRow("id not a uuid") << with("id", "session-1") << QStringLiteral("id");
        QTest::newRow("id in braces") << with("id", "{" + kSessionId + "}") << QStringLiteral("id");
        QTest::newRow("id without hyphens")
            << with("id", QString(kSessionId).remove('-')) << QStringLiteral("id");
        QTest::newRow("id as number") << with("id", 42) << QStringLiteral("id");

        // The timestamp must match YYYY-MM-DDTHH:MM:SSZ exactly. It needs an upper-case T and Z
        // and allows no fraction, offset, space or trailing whitespace. It must also be a real
        // calendar date with an hour below 24.
        const QString ts = QStringLiteral("timestamp");
        QTest::newRow("fractional seconds") << with("timestamp", "2025-03-14T09:26:53.123Z") << ts;
        QTest::newRow("no zone designator") << with("timestamp", "2025-03-14T09:26:53") << ts;
        QTest::newRow("numeric offset") << with("timestamp", "2025-03-14T09:26:53+00:00") << ts;
        QTest::newRow("lower-case designators") << with("timestamp", "2025-03-14t09:26:53z") << ts;
        QTest::newRow("space instead of T") << with("timestamp", "2025-03-14 09:26:53Z") << ts;
        QTest::newRow("trailing line break") << with("timestamp", "2025-03-14T09:26:53Z\n") << ts;
        QTest::newRow("date only") << with("timestamp", "2025-03-14") << ts;
        QTest::newRow("no seconds") << with("timestamp", "2025-03-14T09:26Z") << ts;
        QTest::newRow("impossible date") << with("timestamp", "2025-02-30T10:00:00Z") << ts;
        QTest::newRow("hour 24") << with("timestamp", "2025-03-14T24:00:00Z") << ts;
        // A numeric timestamp is refused even though the value is a number.
        QTest::newRow("timestamp as number") << with("timestamp", 763637213.0) << ts;

        QTest::newRow("sessionName as number") << with("sessionName", 7) << QStringLiteral("sessionName");
        QTest::newRow("contextUsed as array")
            << with("contextUsed", QJsonArray{"x"}) << QStringLiteral("contextUsed");
        QTest::newRow("history as object")
            << with("conversationHistory", QJsonObject()) << QStringLiteral("conversationHistory");
        // A history entry that is not an object may fail with any message.
        QTest::newRow("history entry not an object")
            << with("conversationHistory", QJsonArray{"Q?"}) << QString();
        // Each pair needs an id, question, answer and mode, and all four must have valid types.
        QTest::newRow("pair without answer")
            << bytesOf(withFirstPair(validObject(), "answer", {}, true)) << QStringLiteral("answer");
        QTest::newRow("pair mode as number")
            << bytesOf(withFirstPair(validObject(), "mode", 1)) << QStringLiteral("mode");
        QTest::newRow("pair id not a uuid")
            << bytesOf(withFirstPair(validObject(), "id", "x")) << QStringLiteral("id");
        QTest::newRow("pair question null")
            << bytesOf(withFirstPair(validObject(), "question", QJsonValue::Null))
            << QStringLiteral("question");
        // modesUsed must be an array whose entries are all strings.
        QTest::newRow("modesUsed as string") << with("modesUsed", "AUTO") << QStringLiteral("modesUsed");
        QTest::newRow("modesUsed with a number")
            << with("modesUsed", QJsonArray{"AUTO", 2}) << QStringLiteral("modesUsed");

        // These rows fail before any key is read: bad JSON, no bytes, a top level that is not an
        // object, or bytes that are not valid UTF-8.
        const QByteArray valid = bytesOf(validObject());
        QTest::newRow("truncated") << valid.left(valid.size() / 2) << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("top-level array") << QByteArray("[" + valid + "]") << QString();
        QTest::newRow("top-level string") << QByteArray("\"session\"") << QString();
        // A lone Latin-1 byte replaces the name, so the bytes are no longer valid UTF-8.
        QByteArray latin1 = valid;
        latin1.replace("\"Mock\"", "\"Caf\xe9\"");
        QTest::newRow("not UTF-8") << latin1 << QString();
    }

    // Every rejection must carry a non-empty error, and the error must name the given key when one
    // is set.
    void rejected() {
        QFETCH(QByteArray, json);
        QFETCH(QString, mentions);
        const auto decoded = SessionJson::decode(json);
        QVERIFY(!decoded.ok());
        QVERIFY(!decoded.error().isEmpty());
        if (!mentions.isEmpty())
            QVERIFY2(decoded.error().contains(mentions), qPrintable(decoded.error()));
    }

    // Parsing ignores case, and the all-zero UUID is accepted. Braces, 35 characters, a non-hex
    // digit, a leading space or a trailing line break are all refused.
    void uuidText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");

        QTest::newRow("upper") << kSessionId << true;
        QTest::newRow("lower") << kSessionId.toLower() << true;
        QTest::newRow("mixed") << QStringLiteral("3f2504E0-4F89-11d3-9A0C-0305e82c3301") << true;
        QTest::newRow("nil") << QStringLiteral("00000000-0000-0000-0000-000000000000") << true;
        QTest::newRow("braces") << "{" + kSessionId + "}" << false;
        QTest::newRow("too short") << kSessionId.left(35) << false;
        QTest::newRow("not hex") << QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C330G") << false;
        QTest::newRow("padded") << " " + kSessionId << false;
        QTest::newRow("trailing line break") << kSessionId + "\n" << false;
    }

    // For every valid text, uuidText must return the same UUID in upper case.
    void uuidText() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto id = SessionJson::parseUuid(text);
        QCOMPARE(id.has_value(), valid);
        if (valid)
            QCOMPARE(SessionJson::uuidText(*id), text.toUpper());
    }
};

ZAZ_TEST_MAIN(TestSessionJson)
#include "TestSessionJson.moc"
