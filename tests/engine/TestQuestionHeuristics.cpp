/*
 * Table-driven Qt tests pin the string heuristics in QuestionHeuristics: which utterances count as
 * filler, which questions ask for an introduction, which answer mode is picked, how a short canon
 * is pulled from an answer, and how project names are tracked. Each slot ending in _data builds
 * named rows, and QTest runs the slot of the same name once per row, fetching the columns and
 * comparing one call's result. The project-name test also captures log output, so the exact
 * "Tracked new project" lines are checked in order along with the updated list.
 */
#include "engine/QuestionHeuristics.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"
#include "ui/ProjectNames.h"

#include <QTest>

using namespace QuestionHeuristics;

using StringSet = QSet<QString>;

class TestQuestionHeuristics : public QObject {
    Q_OBJECT

private slots:
    // The rows expect a whole-string, case-insensitive match after the outer spaces, tabs and
    // CR/LF are trimmed. Punctuation, a repeated filler or a doubled inner blank makes the text
    // not filler, and so does empty or blank-only text.
    void fillerPhrase_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filler");

        const QStringList all{"okay",    "ok",     "right",      "yeah",     "yep",   "yup",
                              "uh-huh",  "mm-hmm", "i see",      "continue", "go on", "sure",
                              "alright", "got it", "understood", "mhm"};
        // Each listed phrase gets its own row with a "list: " prefix, so a failure names the
        // phrase; qPrintable is needed because newRow takes a const char*.
        for (const QString& phrase : all)
            QTest::newRow(qPrintable("list: " + phrase)) << phrase << true;

        QTest::newRow("okay with blanks") << "   okay  " << true;
        QTest::newRow("OK in capitals") << "OK" << true;
        QTest::newRow("mixed case with line breaks") << "\n Got It\r\n" << true;
        QTest::newRow("tab around") << "\tI see\t" << true;
        QTest::newRow("sentence beginning with okay") << "okay so how would you scale this" << false;
        QTest::newRow("filler with punctuation") << "okay." << false;
        QTest::newRow("two fillers") << "okay okay" << false;
        QTest::newRow("inner double blank") << "got  it" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank only") << "   " << false;
    }

    void fillerPhrase() {
        QFETCH(QString, text);
        QFETCH(bool, filler);
        QCOMPARE(isFillerPhrase(text), filler);
    }

    void introductionRequest_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("introduction");

        // The expected values show a case-insensitive match anywhere in the sentence, as in "brief
        // introduction" mid-sentence. "introduce yourself" is not a trigger, and "aboutyourself"
        // shows the blank inside the phrase is required.
        QTest::newRow("tell me about yourself") << "Tell me about yourself." << true;
        QTest::newRow("your introduction") << "Could we start with YOUR INTRODUCTION" << true;
        QTest::newRow("brief introduction inside sentence")
            << "Before we dive in, could you give me a brief introduction of your work?" << true;
        QTest::newRow("walk me through") << "walk me through your background please" << true;
        QTest::newRow("start with") << "Let's start with your introduction" << true;
        QTest::newRow("introduce yourself") << "Please introduce yourself" << false;
        QTest::newRow("tell me about the project") << "Tell me about the project" << false;
        QTest::newRow("no blank between words") << "tell me aboutyourself" << false;
        QTest::newRow("empty") << "" << false;
    }

    void introductionRequest() {
        QFETCH(QString, text);
        QFETCH(bool, introduction);
        QCOMPARE(isIntroductionRequest(text), introduction);
    }

    void determineMode_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<StringSet>("modes");
        QTest::addColumn<QString>("expected");

        // A triple backtick anywhere in the answer gives CODING even when CODING is not in the
        // set. Two backticks do not. Without code, HOLD is chosen if present, and every other set,
        // including an empty one or one holding only CODING, yields AUTO.
        const QString code = "Here you go:\n```python\nprint(1)\n```";
        QTest::newRow("fenced code in AUTO session") << code << StringSet{"AUTO"} << "CODING";
        QTest::newRow("fenced code wins over HOLD") << code << StringSet{"AUTO", "HOLD"} << "CODING";
        QTest::newRow("bare fence marker") << "text ``` more" << StringSet{"AUTO"} << "CODING";
        QTest::newRow("two backticks only") << "use ``x`` here" << StringSet{"AUTO"} << "AUTO";
        QTest::newRow("HOLD used") << "plain" << StringSet{"AUTO", "HOLD"} << "HOLD";
        QTest::newRow("CODING used, no code") << "plain" << StringSet{"AUTO", "CODING"} << "AUTO";
        QTest::newRow("AUTO only") << "plain" << StringSet{"AUTO"} << "AUTO";
        QTest::newRow("empty set") << "plain" << StringSet{} << "AUTO";
    }

    void determineMode() {
        QFETCH(QString, answer);
        QFETCH(StringSet, modes);
        QFETCH(QString, expected);
        // The question is a fixed string, so only the answer and the set of modes vary between
        // rows.
        QCOMPARE(QuestionHeuristics::determineMode(QStringLiteral("any question"), answer, modes), expected);
    }

    void interviewCanon_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("canon");

        const QString fallback = "Senior software engineer with extensive experience.";

        QTest::newRow("line passing both tests is taken twice")
            << "I have 8 years as a backend engineer.\nI like hiking.\nI have experience with Go."
            << "I have 8 years as a backend engineer. I have 8 years as a backend engineer. "
               "I have experience with Go.";
        // The keyword match is case-sensitive, so "Years" and "Engineer" at a sentence start find
        // nothing and the fixed fallback sentence is returned.
        QTest::newRow("capital Years is not taken") << "Years ago I started coding.\nI like tea." << fallback;
        QTest::newRow("capital Engineer is not taken")
            << "Engineer by trade.\nExperience matters." << fallback;
        QTest::newRow("no matching line") << "Hello there.\nNice to meet you." << fallback;
        QTest::newRow("empty answer") << "" << fallback;
        QTest::newRow("first three taken only") << "a developer\nb years\nc architect\nd experience"
                                                << "a developer b years c architect";
        QTest::newRow("role words") << "I am a developer.\nI was an architect.\nnothing here"
                                    << "I am a developer. I was an architect.";
        // Once the empty lines are dropped, "10 years in total" is the tenth line, so it is still
        // scanned.
        QTest::newRow("empty lines are dropped before counting ten")
            << "one\n\n\n\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\n\n\n10 years in total"
            << "10 years in total";
        QTest::newRow("eleventh line is not looked at")
            << "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11 years" << fallback;
        // A line holding one blank is not empty, so it keeps its place and pushes "11 years" to
        // the eleventh line, which is not scanned.
        QTest::newRow("whitespace line is not empty and counts")
            << "1\n \n3\n4\n5\n6\n7\n8\n9\n10\n11 years" << fallback;
        // Substring matching lets "engineering" pass the engineer test.
        QTest::newRow("word inside another word") << "engineering culture"
                                                  << "engineering culture";
    }

    void interviewCanon() {
        QFETCH(QString, answer);
        QFETCH(QString, canon);
        QCOMPARE(extractInterviewCanon(answer), canon);
    }

    void projectNames_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("none") << QStringList{} << "I built a cache." << QStringList{} << QStringList{};
        // New names are appended in the order of the known project list, not in answer order. They
        // are matched case-insensitively and stored in their known spelling. A name already
        // tracked is neither added again nor logged, and one that occurs twice is added once.
        QTest::newRow("name twice tracked once") << QStringList{} << "At ShopFlow we ... later ShopFlow grew"
                                                 << QStringList{"ShopFlow"} << QStringList{"ShopFlow"};
        QTest::newRow("list order, not answer order")
            << QStringList{} << "CacheLayer sits before StreamSync and PaymentHub"
            << QStringList{"StreamSync", "PaymentHub", "CacheLayer"}
            << QStringList{"StreamSync", "PaymentHub", "CacheLayer"};
        QTest::newRow("already tracked not logged again")
            << QStringList{"DataPulse"} << "DataPulse and UserVault" << QStringList{"DataPulse", "UserVault"}
            << QStringList{"UserVault"};
        QTest::newRow("appended after earlier ones")
            << QStringList{"MetricsEngine"} << "ApiGateway in front of CloudSync"
            << QStringList{"MetricsEngine", "CloudSync", "ApiGateway"}
            << QStringList{"CloudSync", "ApiGateway"};
        QTest::newRow("overlapping names both found")
            << QStringList{} << "DataFlow feeds DataPulse" << QStringList{"DataPulse", "DataFlow"}
            << QStringList{"DataPulse", "DataFlow"};
        QTest::newRow("other case tracked in its known spelling")
            << QStringList{} << "the streamsync service" << QStringList{"StreamSync"}
            << QStringList{"StreamSync"};
    }

    void projectNames() {
        QFETCH(QStringList, before);
        QFETCH(QString, answer);
        QFETCH(QStringList, after);
        QFETCH(QStringList, logged);

        // The capture must exist before the extraction call so that every log line the call emits
        // is collected for the comparison below.
        zaz::test::LogCapture log;
        QStringList tracked = before;
        extractProjectNames(answer, tracked);
        QCOMPARE(tracked, after);

        QStringList expectedLines;
        for (const QString& name : logged)
            expectedLines.append("📝 Tracked new project: " + name);
        QCOMPARE(log.lines(), expectedLines);
    }

    void projectNamesInScanningOrder() {
        // The :: qualifier reaches the free function, because inside the class the slot named
        // projectNames would hide it. The rows above depend on this order.
        QCOMPARE(::projectNames(),
                 (QStringList{"StreamSync", "PaymentHub", "DataPulse", "ShopFlow", "UserVault", "DataFlow",
                              "CloudSync", "ApiGateway", "MetricsEngine", "CacheLayer"}));
    }
};

// The moc include is needed because this .cpp defines a Q_OBJECT class, and its meta-object code
// must be compiled with it.
ZAZ_TEST_MAIN(TestQuestionHeuristics)
#include "TestQuestionHeuristics.moc"
