/*
 * Checks InterviewSession's defaults, the name it derives for display, and that its fields can be
 * read by name through the Qt meta-object system. displayName is table-driven: each row gives an
 * optional user name, the questions, the modes and the expected text. The rows fix the precedence:
 * a non-empty user name as given, then a topic found in the first question only, then a label from
 * the set of modes, then a generic name.
 */
#include "history/InterviewSession.h"
#include "tests/support/TestMain.h"

#include <QMetaProperty>

namespace {

// Every pair gets the same answer and mode AUTO; modesUsed is set on its own, and the later
// questions never count row, whose pairs are AUTO yet gets the generic name, shows the pairs'
// modes play no part in naming.
InterviewSession sessionWith(const QStringList& questions, const QStringList& modes) {
    InterviewSession session;
    for (const QString& question : questions)
        session.conversationHistory.append(
            QAPair{QUuid::createUuid(), question, QStringLiteral("answer"), QStringLiteral("AUTO")});
    session.questionCount = session.conversationHistory.size();
    session.modesUsed = modes;
    return session;
}

} // namespace

class TestInterviewSession : public QObject {
    Q_OBJECT

private slots:
    // Two default sessions must have different, non-null ids and a timestamp between the clock
    // readings taken before and after construction; default QAPairs also get distinct ids.
    void defaultsAreFreshIdAndNow() {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const InterviewSession a;
        const InterviewSession b;
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QVERIFY(a.timestamp >= before);
        QVERIFY(a.timestamp <= QDateTime::currentDateTimeUtc());
        QVERIFY(!a.sessionName.has_value());
        QVERIFY(!a.contextUsed.has_value());
        QVERIFY(QAPair().id != QAPair().id);
    }

    void displayName_data() {
        QTest::addColumn<QVariant>("sessionName"); // invalid QVariant: no name
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("expected");

        // An invalid QVariant leaves sessionName unset, unlike an empty string, which is set yet
        // still falls back to the derived name.
        const QVariant none;
        const QStringList noQuestions;
        const QStringList noModes;

        QTest::newRow("user name wins")
            << QVariant(QStringLiteral("Mock with Anna")) << QStringList{"Tell me about yourself"}
            << QStringList{"CODING"} << QStringLiteral("Mock with Anna");
        QTest::newRow("user name kept untrimmed") << QVariant(QStringLiteral("  spaced  ")) << noQuestions
                                                  << noModes << QStringLiteral("  spaced  ");
        QTest::newRow("empty name shows the default")
            << QVariant(QString()) << noQuestions << QStringList{"CODING"}
            << QStringLiteral("Coding Interview");
        QTest::newRow("empty name, question topic")
            << QVariant(QString()) << QStringList{"Any backend experience?"} << noModes
            << QStringLiteral("Backend Interview");

        // CODING alone gives Coding, CODING with any other mode Technical; AUTO, HOLD or both give
        // Behavioral; no modes, unknown or lower-case names give the generic name.
        QTest::newRow("no pairs, coding only")
            << none << noQuestions << QStringList{"CODING"} << QStringLiteral("Coding Interview");
        QTest::newRow("no pairs, auto and coding")
            << none << noQuestions << QStringList{"AUTO", "CODING"} << QStringLiteral("Technical Interview");
        QTest::newRow("no pairs, coding and hold")
            << none << noQuestions << QStringList{"CODING", "HOLD"} << QStringLiteral("Technical Interview");
        QTest::newRow("no pairs, all three") << none << noQuestions << QStringList{"AUTO", "CODING", "HOLD"}
                                             << QStringLiteral("Technical Interview");
        QTest::newRow("no pairs, hold")
            << none << noQuestions << QStringList{"HOLD"} << QStringLiteral("Behavioral Interview");
        QTest::newRow("no pairs, auto")
            << none << noQuestions << QStringList{"AUTO"} << QStringLiteral("Behavioral Interview");
        QTest::newRow("no pairs, auto and hold")
            << none << noQuestions << QStringList{"AUTO", "HOLD"} << QStringLiteral("Behavioral Interview");
        QTest::newRow("no pairs, no modes")
            << none << noQuestions << noModes << QStringLiteral("Interview Session");
        QTest::newRow("no pairs, unknown mode")
            << none << noQuestions << QStringList{"OTHER"} << QStringLiteral("Interview Session");
        QTest::newRow("mode names are case-sensitive")
            << none << noQuestions << QStringList{"coding"} << QStringLiteral("Interview Session");

        // Question matching ignores case, as the upper-case phrase still counts as an
        // introduction.
        QTest::newRow("introduction, any case") << none << QStringList{"Could you TELL ME ABOUT YOURSELF?"}
                                                << noModes << QStringLiteral("General Interview");
        QTest::newRow("introduce yourself") << none << QStringList{"Please introduce yourself"} << noModes
                                            << QStringLiteral("General Interview");
        // A senior backend question is named Senior rather than Backend, so the senior check comes
        // before the role list.
        QTest::newRow("senior row comes first") << none << QStringList{"We need a senior backend engineer"}
                                                << noModes << QStringLiteral("Senior Interview");

        // Each question must yield its label plus Interview; addRow names each row after its
        // label.
        const QList<std::pair<const char*, const char*>> roles{
            {"Are you a junior?", "Junior"},
            {"Describe your backend work", "Backend"},
            {"Which frontend frameworks?", "Frontend"},
            {"Fullstack experience?", "Full Stack"},
            {"Any full stack projects?", "Full Stack"},
            {"DevOps pipelines?", "DevOps"},
            {"Mobile apps?", "Mobile"},
            {"iOS memory management?", "iOS"},
            {"Android lifecycle?", "Android"},
            {"React hooks?", "React"},
            {"Python decorators?", "Python"},
            {"Java streams?", "Java"},
            {"Golang channels?", "Go"},
            {"Node event loop?", "Node.js"},
            {"Data engineer duties?", "Data Engineer"},
            {"ML engineer duties?", "ML Engineer"},
            {"Why be a software engineer?", "SWE"},
        };
        for (const auto& [question, label] : roles)
            QTest::addRow("role %s", label) << none << QStringList{question} << noModes
                                            << QString::fromUtf8(label) + QStringLiteral(" Interview");

        // Matching is on plain substrings, not words: javascript gives Java, nodes gives Node.js,
        // and scenarios gives iOS.
        QTest::newRow("javascript contains java") << none << QStringList{"What about javascript closures?"}
                                                  << noModes << QStringLiteral("Java Interview");
        QTest::newRow("nodes contains node") << none << QStringList{"How many nodes in a tree?"} << noModes
                                             << QStringLiteral("Node.js Interview");
        QTest::newRow("scenarios contains ios") << none << QStringList{"Walk me through failure scenarios"}
                                                << noModes << QStringLiteral("iOS Interview");
        // A role in the question beats the introduction phrase it also contains.
        QTest::newRow("role row beats introduction")
            << none << QStringList{"Tell me about yourself as a python developer"} << noModes
            << QStringLiteral("Python Interview");
        QTest::newRow("system design") << none << QStringList{"Let's do a System Design round"} << noModes
                                       << QStringLiteral("System Design Interview");
        QTest::newRow("design a") << none << QStringList{"Design a URL shortener"} << noModes
                                  << QStringLiteral("System Design Interview");
        QTest::newRow("algorithm") << none << QStringList{"Explain this Algorithm"} << noModes
                                   << QStringLiteral("Algorithms Interview");
        QTest::newRow("leetcode") << none << QStringList{"Favourite LeetCode problem?"} << noModes
                                  << QStringLiteral("Algorithms Interview");

        // A question with no known topic, an empty one, or a topic only in a later question falls
        // through to the modes, and without modes to the generic name.
        QTest::newRow("no topic falls back to modes")
            << none << QStringList{"How are you today?"} << QStringList{"HOLD"}
            << QStringLiteral("Behavioral Interview");
        QTest::newRow("empty first question falls back")
            << none << QStringList{""} << QStringList{"CODING"} << QStringLiteral("Coding Interview");
        QTest::newRow("later questions never count") << none << QStringList{"How are you today?", "Backend?"}
                                                     << noModes << QStringLiteral("Interview Session");
        QTest::newRow("first question decides")
            << none << QStringList{"Backend?", "Tell me about yourself"} << QStringList{"CODING"}
            << QStringLiteral("Backend Interview");
    }

    void displayName() {
        QFETCH(QVariant, sessionName);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, modes);
        QFETCH(QString, expected);

        InterviewSession session = sessionWith(questions, modes);
        // An invalid variant leaves sessionName empty, so the row tests the name derived from
        // questions and modes.
        if (sessionName.isValid())
            session.sessionName = sessionName.toString();
        QCOMPARE(session.displayName(), expected);
    }

    // Properties are looked up by name and read with readOnGadget, so displayName and
    // hasSessionName must be exposed alongside the stored fields, an unset name reads as an empty
    // string, and conversationHistory converts back to QList<QAPair>.
    void fieldsAreReadableAsGadget() {
        InterviewSession session = sessionWith({QStringLiteral("Backend?")}, {QStringLiteral("AUTO")});
        session.contextUsed = QStringLiteral("Resume context active");
        const QMetaObject& meta = InterviewSession::staticMetaObject;
        const auto read = [&](const char* name) {
            return meta.property(meta.indexOfProperty(name)).readOnGadget(&session);
        };
        QCOMPARE(read("displayName").toString(), QStringLiteral("Backend Interview"));
        QCOMPARE(read("questionCount").toLongLong(), 1);
        QCOMPARE(read("hasSessionName").toBool(), false);
        QCOMPARE(read("sessionName").toString(), QString());
        QCOMPARE(read("contextUsed").toString(), QStringLiteral("Resume context active"));
        QCOMPARE(read("modesUsed").toStringList(), QStringList{"AUTO"});
        const auto pairs = read("conversationHistory").value<QList<QAPair>>();
        QCOMPARE(pairs.size(), 1);
        QCOMPARE(pairs.first().question, QStringLiteral("Backend?"));
    }
};

ZAZ_TEST_MAIN(TestInterviewSession)
#include "TestInterviewSession.moc"
