/*
 * Tests for SmartContextBuilder check the framed conversation text built for a new question: which
 * earlier Q&A pairs are chosen, how older pairs are shortened, and how a 9000-character limit
 * drops middle pairs. Helpers in the anonymous namespace rebuild the expected head and instruction
 * frame, strip it with body(), and read pair numbers back from "Qn: " line starts. Most tests
 * therefore compare only the chosen numbers plus the single mode line logged through LogCapture.
 * Truncation tests also check the two extra warning lines and their character counts.
 */
#include "engine/SmartContextBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QRegularExpression>
#include <QTest>

using namespace SmartContextBuilder;

using Numbers = QList<int>;

namespace {

// A 60-character bar of box-drawing characters frames both the history head and the instructions;
// the log-line constants are compared verbatim.
const QString kBar60 = QStringLiteral("═").repeated(60);
const QString kNormalLine = QStringLiteral("📝 NORMAL QUESTION - Including last 5 Q&A");
const QString kFollowUpLine = QStringLiteral("🔄 FOLLOW-UP DETECTED - Including extended recent context");
const QString kScenarioLine =
    QStringLiteral("🎭 SCENARIO DETECTED - Maintaining hypothetical scenario context");

ConversationEntry entry(const QString& question, const QString& answer) {
    // The timestamp is the current UTC time and the fourth member is left default-constructed; no
    // test compares either.
    return ConversationEntry{question, answer, QDateTime::currentDateTimeUtc(), {}};
}

// Entries "Question k" / "Answer k"; neither text trips any keyword.
QList<ConversationEntry> numbered(int count) {
    QList<ConversationEntry> entries;
    for (int k = 1; k <= count; ++k)
        entries.append(entry(QStringLiteral("Question %1").arg(k), QStringLiteral("Answer %1").arg(k)));
    return entries;
}

// Keys are 1-based pair numbers, so key k replaces the question of entries[k-1] while its answer
// stays "Answer k"; keys must lie in 1..count.
QList<ConversationEntry> withQuestions(int count, const QMap<int, QString>& questionsByPair) {
    QList<ConversationEntry> entries = numbered(count);
    for (auto it = questionsByPair.begin(); it != questionsByPair.end(); ++it)
        entries[it.key() - 1].question = it.value();
    return entries;
}

QString part(int n, const ConversationEntry& e) {
    // %1 appears twice so the question and answer lines share the number, and the two-string arg
    // fills %2 and %3 in one pass, so a "%3" inside a question is not substituted again.
    return QStringLiteral("Q%1: %2\nA%1: %3").arg(n).arg(e.question, e.answer);
}

QString head(int n) {
    // n is the number of the question being answered, one more than the number of stored pairs.
    return "\n" + kBar60 + "\nCONVERSATION HISTORY (Question " + QString::number(n) + " of interview)\n" +
           kBar60 + "\n\n";
}

QString instructions(int n) {
    return "\n\n" + kBar60 + "\nINSTRUCTIONS FOR ANSWERING Q" + QString::number(n) + ":\n" + kBar60 +
           "\n- You can reference previous questions by number (e.g., \"In Q3, I mentioned...\")"
           "\n- Maintain consistency with ALL previous answers"
           "\n- If this is a follow-up, build naturally on previous responses"
           "\n- If switching topics, don't force connections to unrelated previous answers"
           "\n- Use the SAME project names mentioned above (never invent new ones)";
}

// The joined pair parts between the head and the instructions; fails the test if the frame is wrong.
QString body(const QString& context, int questionNumber) {
    const QString h = head(questionNumber);
    const QString i = instructions(questionNumber);
    // On a frame mismatch, a marker string that no expected value equals is returned, so the
    // caller's QCOMPARE fails and the warning says why.
    if (!context.startsWith(h) || !context.endsWith(i)) {
        qWarning("context frame does not match");
        return QStringLiteral("<bad frame>");
    }
    // The body starts right after the head, and its length is the total minus both frame lengths.
    return context.mid(h.size(), context.size() - h.size() - i.size());
}

Numbers pairNumbers(const QString& text) {
    // MultilineOption lets ^ match after every newline, so only "Qn: " at a line start counts. The
    // numbers come back in text order, so comparisons also check ordering.
    static const QRegularExpression pairStart(QStringLiteral("^Q(\\d+): "),
                                              QRegularExpression::MultilineOption);
    Numbers numbers;
    auto it = pairStart.globalMatch(text);
    while (it.hasNext())
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}

// Both ends are included: range(8, 12) gives 8, 9, 10, 11, 12.
Numbers range(int from, int to) {
    Numbers numbers;
    for (int k = from; k <= to; ++k)
        numbers.append(k);
    return numbers;
}

// Marker expected in place of the middle parts that truncation drops, with k the number dropped.
QString omission(int k) {
    return QStringLiteral("[... %1 earlier Q&A pairs omitted due to context length ...]").arg(k);
}

} // namespace

class TestSmartContextBuilder : public QObject {
    Q_OBJECT

private slots:
    void emptyConversationGivesEmptyContext() {
        // No stored pairs means no context at all, even when the question names a tracked project.
        QCOMPARE(buildSmartContext({}, {}, QStringLiteral("What is a mutex?")), QString());
        QCOMPARE(buildSmartContext({}, {QStringLiteral("StreamSync")}, QStringLiteral("that StreamSync")),
                 QString());
        QCOMPARE(buildRecentConversationContext({}, {}), QString());
    }

    void normalLayoutWithThreePairs() {
        zaz::test::LogCapture log;
        // With three pairs the frame numbers the new question 4. The pairs are joined by one blank
        // line, and the last pair is followed directly by the instructions.
        const QString context = buildSmartContext(numbered(3), {}, QStringLiteral("How do you test code?"));

        const QString expected =
            "\n" + kBar60 + "\nCONVERSATION HISTORY (Question 4 of interview)\n" + kBar60 +
            "\n\n"
            "Q1: Question 1\nA1: Answer 1\n\n"
            "Q2: Question 2\nA2: Answer 2\n\n"
            "Q3: Question 3\nA3: Answer 3"
            "\n\n" +
            kBar60 + "\nINSTRUCTIONS FOR ANSWERING Q4:\n" + kBar60 +
            "\n- You can reference previous questions by number (e.g., \"In Q3, I mentioned...\")"
            "\n- Maintain consistency with ALL previous answers"
            "\n- If this is a follow-up, build naturally on previous responses"
            "\n- If switching topics, don't force connections to unrelated previous answers"
            "\n- Use the SAME project names mentioned above (never invent new ones)";
        QCOMPARE(context, expected);
        QCOMPARE(log.lines(), QStringList{kNormalLine});
    }

    void selection_data() {
        QTest::addColumn<QList<ConversationEntry>>("entries");
        QTest::addColumn<QStringList>("tracked");
        QTest::addColumn<QString>("question");
        QTest::addColumn<Numbers>("expected");
        QTest::addColumn<QString>("logLine");

        const QString design = QStringLiteral("Design a rate limiter");

        // The rows pin selection. A normal question keeps pair 1 plus the last five, so twelve
        // pairs give 1 and 8..12, and pair 1 is never repeated when it falls inside the window. A
        // follow-up, a continuing scenario, and some tracked project mentions widen the window to
        // 1 and 6..12.
        QTest::newRow("normal, one pair")
            << numbered(1) << QStringList{} << "Why Go?" << Numbers{1} << kNormalLine;
        QTest::newRow("normal, 3 pairs, pair 1 once")
            << numbered(3) << QStringList{} << "Why Go?" << Numbers{1, 2, 3} << kNormalLine;
        QTest::newRow("normal, 6 pairs")
            << numbered(6) << QStringList{} << "Why Go?" << range(1, 6) << kNormalLine;
        QTest::newRow("normal, 12 pairs")
            << numbered(12) << QStringList{} << "Why Go?" << (Numbers{1} + range(8, 12)) << kNormalLine;

        // Follow-up wording is matched case-insensitively and inside other words, as "thatched"
        // shows.
        QTest::newRow("follow-up: that inside another word")
            << numbered(12) << QStringList{} << "Any views on thatched roofs?" << (Numbers{1} + range(6, 12))
            << kFollowUpLine;
        QTest::newRow("follow-up: THIS in capitals") << numbered(12) << QStringList{} << "Why THIS approach?"
                                                     << (Numbers{1} + range(6, 12)) << kFollowUpLine;
        QTest::newRow("follow-up: you mentioned")
            << numbered(12) << QStringList{} << "You mentioned caching, why?" << (Numbers{1} + range(6, 12))
            << kFollowUpLine;
        QTest::newRow("follow-up: which question")
            << numbered(12) << QStringList{} << "Which question came first?" << (Numbers{1} + range(6, 12))
            << kFollowUpLine;
        QTest::newRow("follow-up with 3 pairs")
            << numbered(3) << QStringList{} << "Tell me more about that" << Numbers{1, 2, 3} << kFollowUpLine;

        // A scenario is taken from the last three stored questions. The row at 341 shows them
        // checked as joined text, so a phrase split over two questions still counts, while a
        // scenario in pair 9 is too old.
        QTest::newRow("scenario continues")
            << withQuestions(12, {{11, design}}) << QStringList{} << "And the storage?"
            << (Numbers{1} + range(6, 12)) << kScenarioLine;
        QTest::newRow("scenario keyword inside a word")
            << withQuestions(12, {{12, "How do you rebuild an index"}}) << QStringList{} << "Which database?"
            << (Numbers{1} + range(6, 12)) << kScenarioLine;
        QTest::newRow("scenario across joined questions")
            << withQuestions(12, {{10, "what"}, {11, "if the disk fills"}}) << QStringList{}
            << "Which database?" << (Numbers{1} + range(6, 12)) << kScenarioLine;
        QTest::newRow("scenario older than the last three")
            << withQuestions(12, {{9, design}}) << QStringList{} << "Why Go?" << (Numbers{1} + range(8, 12))
            << kNormalLine;
        // "tell me about" or "your experience" in the new question abandons the scenario, and the
        // follow-up, project or normal rule applies instead.
        QTest::newRow("scenario abandoned by tell me about")
            << withQuestions(12, {{11, design}}) << QStringList{} << "Tell me about your team"
            << (Numbers{1} + range(8, 12)) << kNormalLine;
        QTest::newRow("scenario abandoned by your experience, follow-up applies")
            << withQuestions(12, {{11, design}}) << QStringList{} << "Your experience with that stack?"
            << (Numbers{1} + range(6, 12)) << kFollowUpLine;
        // Project selection keeps pair 1 plus every pair mentioning the project. The priority is
        // scenario, then project, then follow-up, then normal.
        QTest::newRow("scenario abandoned, project applies")
            << withQuestions(12, {{4, "How did StreamSync scale"}, {11, design}}) << QStringList{"StreamSync"}
            << "Tell me about StreamSync" << Numbers{1, 4}
            << "🎯 PROJECT DETECTED: StreamSync - Including full project history";
        QTest::newRow("scenario beats project")
            << withQuestions(12, {{4, "StreamSync"}, {12, "Imagine a chat app"}}) << QStringList{"StreamSync"}
            << "Would StreamSync help?" << (Numbers{1} + range(6, 12)) << kScenarioLine;

        QTest::newRow("project beats follow-up")
            << withQuestions(12, {{10, "Retries in PaymentHub"}}) << QStringList{"PaymentHub"}
            << "What was PaymentHub's latency?" << Numbers{1, 10}
            << "🎯 PROJECT DETECTED: PaymentHub - Including full project history";
        // When several tracked names occur, the one first in the tracked list wins, even though
        // CacheLayer comes first in the question.
        QTest::newRow("first tracked project that occurs")
            << withQuestions(12, {{5, "ShopFlow stuff"}, {7, "CacheLayer stuff"}})
            << QStringList{"ShopFlow", "CacheLayer"} << "Did CacheLayer sit in front of ShopFlow?"
            << Numbers{1, 5} << "🎯 PROJECT DETECTED: ShopFlow - Including full project history";
        QTest::newRow("project named in lower case")
            << withQuestions(6, {{3, "Scaling DATAPULSE"}}) << QStringList{"DataPulse"}
            << "how big is datapulse" << Numbers{1, 3}
            << "🎯 PROJECT DETECTED: DataPulse - Including full project history";
        // A project named in the question but in no stored pair still selects it, leaving only
        // pair 1.
        QTest::newRow("project matching nothing keeps only pair 1")
            << numbered(12) << QStringList{"UserVault"} << "Why UserVault?" << Numbers{1}
            << "🎯 PROJECT DETECTED: UserVault - Including full project history";
        QTest::newRow("tracked project not in question")
            << withQuestions(12, {{10, "DataPulse"}}) << QStringList{"DataPulse"} << "Why Go?"
            << (Numbers{1} + range(8, 12)) << kNormalLine;
    }

    void selection() {
        QFETCH(QList<ConversationEntry>, entries);
        QFETCH(QStringList, tracked);
        QFETCH(QString, question);
        QFETCH(Numbers, expected);
        QFETCH(QString, logLine);

        zaz::test::LogCapture log;
        // The frame numbers the question being answered, one past the stored pairs.
        const int n = int(entries.size()) + 1;
        const QString text = body(buildSmartContext(entries, tracked, question), n);
        QCOMPARE(pairNumbers(text), expected);
        QCOMPARE(log.lines(), QStringList{logLine});

        // Each selected pair carries its own question and answer under its own number.
        for (int k : expected)
            QVERIFY(text.contains(part(k, entries.at(k - 1))));
    }

    void projectShortensOldPairs() {
        QList<ConversationEntry> entries = numbered(12);
        // Pair 2 mentions ShopFlow only after its 350th character, so the project match sees the
        // whole text before any shortening. Pair 12 shows the match ignores case.
        entries[1] = entry(QString(200, QLatin1Char('x')), QString(350, QLatin1Char('y')) + " ShopFlow");
        entries[6] = entry("How was ShopFlow deployed?", "On Kubernetes.");
        entries[7] = entry("ShopFlow monitoring?", "Prometheus.");
        entries[11] = entry("Events?", "We used SHOPFLOW events.");

        zaz::test::LogCapture log;
        const QString context = buildSmartContext(entries, {"StreamSync", "ShopFlow"},
                                                  QStringLiteral("How did ShopFlow handle load?"));

        // Expected: project pairs older than the last five (2 and 7) keep 150 question and 300
        // answer characters. Their answer gets "..." even when, as in pair 7, nothing was cut.
        // Pair 1 and pairs 8 and 12 stay whole.
        const QString expected = "Q1: Question 1\nA1: Answer 1\n\n"
                                 "Q2: " +
                                 QString(150, QLatin1Char('x')) + "\nA2: " + QString(300, QLatin1Char('y')) +
                                 "...\n\n"
                                 "Q7: How was ShopFlow deployed?\nA7: On Kubernetes....\n\n"
                                 "Q8: ShopFlow monitoring?\nA8: Prometheus.\n\n"
                                 "Q12: Events?\nA12: We used SHOPFLOW events.";
        QCOMPARE(body(context, 13), expected);
        QCOMPARE(log.lines(), QStringList{"🎯 PROJECT DETECTED: ShopFlow - Including full project history"});
    }

    void shorteningCountsCharactersAsPeopleDo() {
        // The 150th and the 300th characters are an emoji of two units and a family of eight.
        QList<ConversationEntry> entries = numbered(7);
        const QString rocket = QStringLiteral("🚀");
        // Three emoji joined by zero-width joiners: eight UTF-16 units shown as one character.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        entries[1] = entry(QString(149, QLatin1Char('q')) + rocket + "DataFlow",
                           QString(299, QLatin1Char('a')) + family + "more");

        const QString text = body(buildSmartContext(entries, {"DataFlow"}, QStringLiteral("DataFlow?")), 8);
        // The 150th and 300th characters survive whole, so the limits count grapheme clusters, and
        // "DataFlow" after the rocket is cut away.
        QVERIFY(text.contains("Q2: " + QString(149, QLatin1Char('q')) + rocket +
                              "\nA2: " + QString(299, QLatin1Char('a')) + family + "..."));
        QVERIFY(!text.contains(rocket + "DataFlow"));
    }

    void limitCountsCharactersNotUnits() {
        // 8 999 characters that take more than 9 000 units: nothing is cut.
        QList<ConversationEntry> entries = numbered(3);
        // Clearing the answer lets base measure every other character of the three joined parts.
        // The rockets then bring the count to 8999 characters but about twice as many UTF-16
        // units.
        entries[2].answer.clear();
        const qsizetype base = (QStringList{part(1, entries[0]), part(2, entries[1]), part(3, entries[2])})
                                   .join(QStringLiteral("\n\n"))
                                   .size();
        entries[2].answer = QStringLiteral("🚀").repeated(8999 - base);
        zaz::test::LogCapture log;
        const QString text = body(buildSmartContext(entries, {}, QStringLiteral("Why Go?")), 4);
        QVERIFY(text.size() > 9000);
        // Only the mode line is logged, so no truncation warning fired despite size() exceeding
        // 9000.
        QCOMPARE(log.lines(), QStringList{kNormalLine});
    }

    void limitBoundary_data() {
        QTest::addColumn<int>("target");
        QTest::newRow("exactly 9000 is kept") << 9000;
        QTest::newRow("9001 is truncated") << 9001;
    }

    void limitBoundary() {
        QFETCH(int, target);

        // With three pairs, all are selected and no middle part lies between Q1 and the recent
        // two, so even 9001 cannot be shortened.
        QList<ConversationEntry> entries = numbered(3);
        entries[2].answer.clear();
        const qsizetype base = (QStringList{part(1, entries[0]), part(2, entries[1]), part(3, entries[2])})
                                   .join(QStringLiteral("\n\n"))
                                   .size();
        entries[2].answer = QString(target - base, QLatin1Char('z'));
        const QString joined = (QStringList{part(1, entries[0]), part(2, entries[1]), part(3, entries[2])})
                                   .join(QStringLiteral("\n\n"));
        QCOMPARE(joined.size(), qsizetype(target));

        zaz::test::LogCapture log;
        const QString text = body(buildSmartContext(entries, {}, QStringLiteral("Why Go?")), 4);

        // Nothing can be dropped from Q1 plus two recent pairs, so the text stays whole either way.
        QCOMPARE(text, joined);
        QStringList expectedLog{kNormalLine};
        // Over the limit, both warning lines appear and report the same count because nothing
        // could be removed.
        if (target > 9000) {
            expectedLog
                << QStringLiteral("⚠️ CONTEXT TRUNCATION: %1 chars exceeds 9000 limit").arg(target)
                << QStringLiteral("✅ Context truncated to %1 chars (kept Q1 + recent 2 Q&As)").arg(target);
        }
        QCOMPARE(log.lines(), expectedLog);
    }

    // Each part is about answerLength plus 20 characters. At 1500, the six selected parts total
    // about 9130, over the limit, and dropping Q8 suffices. At 2000 they total about 12130, so one
    // drop leaves about 10110 and Q9 must go too. At 4000, Q1 and the recent three alone exceed
    // 9000, yet only the two middle parts are dropped.
    void truncationDropsOldestMiddleParts_data() {
        QTest::addColumn<int>("answerLength");
        QTest::addColumn<Numbers>("kept");
        QTest::addColumn<int>("dropped");

        // Twelve pairs, a plain question: Q1 and Q8..Q12 are selected, Q10..Q12 are the recent parts.
        QTest::newRow("one middle part dropped") << 1500 << Numbers{1, 9, 10, 11, 12} << 1;
        QTest::newRow("both middle parts dropped") << 2000 << Numbers{1, 10, 11, 12} << 2;
        QTest::newRow("Q1 and recent alone exceed the limit") << 4000 << Numbers{1, 10, 11, 12} << 2;
    }

    void truncationDropsOldestMiddleParts() {
        QFETCH(int, answerLength);
        QFETCH(Numbers, kept);
        QFETCH(int, dropped);

        QList<ConversationEntry> entries = numbered(12);
        for (ConversationEntry& e : entries)
            e.answer = QString(answerLength, QLatin1Char('a'));

        QStringList selected{part(1, entries[0])};
        for (int k = 8; k <= 12; ++k)
            selected.append(part(k, entries[k - 1]));
        // The first warning reports the size of the six selected parts joined, before anything is
        // dropped.
        const qsizetype originalCount = selected.join(QStringLiteral("\n\n")).size();

        // The marker sits right after Q1, followed by the surviving parts; kept.mid(1) skips pair
        // 1, which is already placed.
        QStringList expectedParts{part(1, entries[0]), omission(dropped)};
        for (int k : kept.mid(1))
            expectedParts.append(part(k, entries[k - 1]));
        const QString expected = expectedParts.join(QStringLiteral("\n\n"));

        zaz::test::LogCapture log;
        const QString text = body(buildSmartContext(entries, {}, QStringLiteral("Why Go?")), 13);

        QCOMPARE(text, expected);
        QVERIFY(text.startsWith(QStringLiteral("Q1: ")));
        QVERIFY(text.endsWith(part(12, entries[11])));
        QCOMPARE(pairNumbers(text), kept);
        QCOMPARE(
            log.lines(),
            (QStringList{
                kNormalLine,
                QStringLiteral("⚠️ CONTEXT TRUNCATION: %1 chars exceeds 9000 limit").arg(originalCount),
                QStringLiteral("✅ Context truncated to %1 chars (kept Q1 + recent 3 Q&As)")
                    .arg(text.size())}));
    }

    void recentConversationContext() {
        // No spoken question: follow-up wording in earlier questions and tracked projects do not matter.
        {
            zaz::test::LogCapture log;
            // The last stored question holds both follow-up wording and a tracked name, yet the
            // normal window 1 and 8..12 is chosen.
            const QList<ConversationEntry> entries = withQuestions(12, {{12, "Is that StreamSync?"}});
            const QString text = body(buildRecentConversationContext(entries, {"StreamSync"}), 13);
            QCOMPARE(pairNumbers(text), Numbers{1} + range(8, 12));
            QCOMPARE(log.lines(), QStringList{kNormalLine});
        }
        // A running hypothetical still carries on into the batch.
        {
            zaz::test::LogCapture log;
            // Pair 11 lies within the last three questions, so the scenario window 1 and 6..12
            // applies.
            const QList<ConversationEntry> entries = withQuestions(12, {{11, "Implement an LRU cache"}});
            const QString text = body(buildRecentConversationContext(entries, {}), 13);
            QCOMPARE(pairNumbers(text), Numbers{1} + range(6, 12));
            QCOMPARE(log.lines(), QStringList{kScenarioLine});
        }
    }

    void projectBlock_data() {
        QTest::addColumn<QStringList>("tracked");
        QTest::addColumn<QString>("expected");

        const QString bar36 = QStringLiteral("═").repeated(36);
        // No tracked projects gives an empty string. Otherwise a 36-character bar frames the
        // block, and the names are listed one per "- " line in the order given.
        QTest::newRow("nothing tracked") << QStringList{} << QString();
        QTest::newRow("one project")
            << QStringList{"DataPulse"}
            << "\n" + bar36 + "\nPROJECT CONSISTENCY (MANDATORY)\n" + bar36 +
                   "\n\nYou have already mentioned these projects in this interview:\n"
                   "- DataPulse\n\n"
                   "CRITICAL: If you need to reference past projects, USE THESE EXACT NAMES.\n"
                   "Do NOT invent new project names. Reuse the ones above for consistency.";
        QTest::newRow("order of first use, not alphabetical")
            << QStringList{"ShopFlow", "CacheLayer", "DataPulse"}
            << "\n" + bar36 + "\nPROJECT CONSISTENCY (MANDATORY)\n" + bar36 +
                   "\n\nYou have already mentioned these projects in this interview:\n"
                   "- ShopFlow\n- CacheLayer\n- DataPulse\n\n"
                   "CRITICAL: If you need to reference past projects, USE THESE EXACT NAMES.\n"
                   "Do NOT invent new project names. Reuse the ones above for consistency.";
    }

    void projectBlock() {
        QFETCH(QStringList, tracked);
        QFETCH(QString, expected);
        QCOMPARE(buildProjectContext(tracked), expected);
    }
};

// The moc include compiles the meta-object code for the Q_OBJECT class defined in this .cpp.
ZAZ_TEST_MAIN(TestSmartContextBuilder)
#include "TestSmartContextBuilder.moc"
