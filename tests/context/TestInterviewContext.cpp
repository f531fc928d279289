/*
 * Tests the resume and manual-context store against a scripted local HTTP server that plays the
 * backend's `/answer` endpoint, with settings cleared before each test so stored state starts
 * empty. Each import test writes a file into a shared temporary directory and scripts the server's
 * reply, often as a streamed body ending in a `[DONE]` marker. It then awaits `processResume` and
 * checks the resulting profile, error text and code, processing flag, log lines, request body and
 * the stored settings entry. Other tests drive the pure helpers of ResumeExtraction directly:
 * prompt building, the 12000-character cut, JSON parsing, field typing and summary limits. The
 * remaining tests cover manual context, language detection, loading stored or malformed settings,
 * and clearing.
 */
#include "backend/BackendAPIClient.h"
#include "context/InterviewContext.h"
#include "context/ResumeExtraction.h"
#include "tests/context/ResumeFixtures.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using zaz::test::ScriptedHttpServer;
using zaz::test::ScriptedReply;

namespace {

// Model reply used by the successful imports; the two raw literals are concatenated into one JSON
// object with every profile field filled.
const QByteArray kJaneReply =
    R"({"name": "Jane Roe", "yearsOfExperience": 7, "techStack": ["Go", "Kubernetes"],)"
    R"( "companies": ["Acme"], "projects": ["Billing engine"], "responsibilities": ["Led a team"]})";

// The reply as the backend streams it: cut into a few fragments, then the end marker.
ScriptedReply streamedReply(const QString& reply) {
    // Splits the text into about three equal slices, each wrapped as one event line with no delay.
    // For a 10-character reply the step is 3, giving slices at 0, 3, 6 and 9, then the end marker.
    // qMax keeps the step at least 1 so replies shorter than 3 still advance. An empty reply
    // yields only the end marker.
    QList<zaz::test::StreamPiece> pieces;
    const qsizetype step = qMax<qsizetype>(1, reply.size() / 3);
    for (qsizetype at = 0; at < reply.size(); at += step)
        pieces.append({fixtures::sseLine(reply.mid(at, step)), 0});
    pieces.append({"data: [DONE]\n\n", 0});
    return ScriptedReply::stream(pieces);
}

// A stored value that is not a map converts to an empty map, so callers can read keys without
// checking the type.
QVariantMap storedEntry() {
    return QSettings().value(InterviewContext::kStorageKey).toMap();
}

} // namespace

// Every test builds its own InterviewContext after arranging settings, because loading from
// storage is only observed at construction.
class TestInterviewContext : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run, so files written by earlier tests stay in place and
    // later tests overwrite names such as resume.txt.
    QTemporaryDir m_dir;
    // Recreated in init and deleted in cleanup, so every test starts with a fresh script and zero
    // request counts.
    ScriptedHttpServer* m_server = nullptr;
    BackendAPIClient* m_client = nullptr;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A context whose stored state already holds Jane's resume.
    void storeJane() {
        // Builds the profile through the same extraction path as a real import, so the summary and
        // typing match what an import would have stored.
        ResumeProfile jane =
            ResumeExtraction::profileFromFields(QJsonDocument::fromJson(kJaneReply).object().toVariantMap());
        // Written before a context is constructed, so the new context loads it as if a previous
        // session had imported Jane.
        QSettings().setValue(InterviewContext::kStorageKey, QVariantMap{{"resume", jane.toMap()}});
    }

    QJsonObject answerRequest(int index = 0) const {
        const auto requests = m_server->requests("/answer");
        // An out-of-range index gives an empty object, so field checks then fail on default values
        // instead of crashing.
        if (index >= requests.size())
            return {};
        return QJsonDocument::fromJson(requests.at(index).body).object();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init() {
        // Uses the default QSettings scope shared with InterviewContext; clearing it here keeps
        // one test's stored entry from leaking into the next.
        QSettings().clear();
        m_server = new ScriptedHttpServer(this);
        // The server must be listening before its base URL is read for the client.
        QVERIFY(m_server->listen());
        m_client = new BackendAPIClient(m_server->baseUrl(), this);
    }

    void cleanup() {
        // The client goes first, so it never outlives the server it points at.
        delete m_client;
        delete m_server;
    }

    void startsEmpty() {
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        QVERIFY(!context.resumeProfile());
        QVERIFY(!context.manualContext());
        QVERIFY(!context.isProcessing());
        QVERIFY(!context.errorMessage());
        QVERIFY(!context.hasContext());
        QVERIFY(!context.contextPromptString());
        // With no resume and no manual context, language detection falls back to Python.
        QCOMPARE(context.detectPreferredLanguage(), QStringLiteral("Python"));
        // Nothing was stored, so the constructor must not report a load.
        QVERIFY(!log.anyContains("Context loaded from storage"));
    }

    void promptIsExact() {
        const QString prompt = ResumeExtraction::prompt();
        // The exact length pins the whole prompt text, so any edit to it fails here even when the
        // start and end still match.
        QCOMPARE(prompt.size(), 322);
        QVERIFY(prompt.startsWith(
            "Extract the following information from this resume and return ONLY valid JSON"));
        QVERIFY(prompt.contains("\n  \"yearsOfExperience\": number or null,\n"));
        QVERIFY(prompt.endsWith("}\n\nResume:\n"));
    }

    void importsResumeOfEveryFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("txt") << "resume.txt";
        QTest::newRow("pdf") << "resume.pdf";
        QTest::newRow("docx") << "resume.docx";
        QTest::newRow("rtf") << "resume.rtf";
        // The upper-case rows check that the extension is matched without regard to case.
        QTest::newRow("upper-case PDF") << "RESUME.PDF";
        QTest::newRow("upper-case TXT") << "Resume.TXT";
    }

    void importsResumeOfEveryFormat() {
        QFETCH(QString, name);
        const QString file = path(name);
        const QString marker = QStringLiteral("Jane Roe Staff Engineer");
        // The last dot-separated segment, lower-cased, picks the fixture writer, so "RESUME.PDF"
        // gets a real PDF and "Resume.TXT" gets plain bytes.
        const QString extension = name.section('.', -1).toLower();
        if (extension == "pdf")
            QVERIFY(fixtures::writePdf(file, {marker}));
        else if (extension == "docx")
            QVERIFY(fixtures::writeDocx(file, "<w:p><w:r><w:t>" + marker.toUtf8() + "</w:t></w:r></w:p>"));
        else if (extension == "rtf")
            QVERIFY(fixtures::writeBytes(file, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}" + marker.toUtf8() +
                                                   "\\par}"));
        else
            QVERIFY(fixtures::writeBytes(file, marker.toUtf8()));

        m_server->script("/answer", streamedReply(QString::fromUtf8(kJaneReply)));
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        // Two signals are expected: one for processing starting and one for it ending.
        QSignalSpy processing(&context, &InterviewContext::isProcessingChanged);
        zaz::test::awaitTask(context.processResume(file));

        // On failure the error text is printed, so a broken format row shows why it failed.
        QVERIFY2(!context.errorMessage(), qPrintable(context.errorMessage().value_or(QString())));
        QCOMPARE(processing.count(), 2);
        QVERIFY(!context.isProcessing());
        QCOMPARE(m_server->count("/answer"), 1);
        const QString question = answerRequest().value("question").toString();
        // The question is the extraction prompt followed by the resume text; the marker shows the
        // file's text really reached the request.
        QVERIFY(question.startsWith(ResumeExtraction::prompt()));
        QVERIFY2(question.contains(marker), qPrintable(question));

        QVERIFY(context.resumeProfile());
        const ResumeProfile& profile = *context.resumeProfile();
        QCOMPARE(profile.name, std::optional<QString>("Jane Roe"));
        QCOMPARE(profile.yearsOfExperience, std::optional<qint64>(7));
        QCOMPARE(profile.techStack, QStringList({"Go", "Kubernetes"}));
        QCOMPARE(profile.responsibilities, QStringList({"Led a team"}));
        // The summary has one line per present field in a fixed order, with projects as bullet
        // lines; responsibilities never appear in it.
        QCOMPARE(profile.compactSummary,
                 QStringLiteral(
                     "Candidate: Jane Roe\nExperience: 7 years\nTech Stack: Go, Kubernetes\nCompanies: Acme\n"
                     "Key Projects:\n\u2022 Billing engine"));
        QVERIFY(log.contains("✅ Resume processed: Jane Roe"));
        // A successful import is written to settings at once.
        QCOMPARE(storedEntry().value("resume").toMap().value("name").toString(), QStringLiteral("Jane Roe"));
    }

    void extractionRequestIsAPlainQuestion() {
        QVERIFY(fixtures::writeBytes(path("plain.txt"), "Jane"));
        m_server->script("/answer", streamedReply(QString::fromUtf8(kJaneReply)));
        InterviewContext context(m_client);
        // Saved before the import to prove extraction ignores manual context when building the
        // request.
        context.saveManualContext("Backend role using Rust"); // must not leak into the request
        zaz::test::awaitTask(context.processResume(path("plain.txt")));

        const QJsonObject body = answerRequest();
        QCOMPARE(body.value("question").toString(), ResumeExtraction::prompt() + "Jane");
        QVERIFY(!body.contains("context"));
        QVERIFY(!body.contains("settings_resume_text"));
        QVERIFY(!body.contains("settings_name"));
        QVERIFY(!body.contains("images"));
        // The true fallback makes an absent key fail the check, so the key must be present and
        // false.
        QCOMPARE(body.value("is_coding_mode").toBool(true), false);
        QCOMPARE(body.value("is_introduction").toBool(true), false);
        // The "x" fallback likewise forces these keys to be present as empty strings rather than
        // left out.
        QCOMPARE(body.value("interview_canon").toString("x"), QString());
        QCOMPARE(body.value("recent_context").toString("x"), QString());
        QCOMPARE(body.value("project_context").toString("x"), QString());
        // The manual context names Rust, which matches no language, so the request carries the
        // Python default.
        QCOMPARE(body.value("coding_language").toString(), QStringLiteral("Python"));
    }

    void longResumeIsCutAt12000Characters() {
        // 11990 fillers plus 20 marker characters make 12010; a cut at 12000 keeps the fillers and
        // only "0123456789".
        const QString text = QString(11990, QLatin1Char('x')) + QStringLiteral("0123456789ABCDEFGHIJ");
        QVERIFY(fixtures::writeBytes(path("long.txt"), text.toUtf8()));
        m_server->script("/answer", streamedReply(QString::fromUtf8(kJaneReply)));
        InterviewContext context(m_client);
        zaz::test::awaitTask(context.processResume(path("long.txt")));
        QCOMPARE(answerRequest().value("question").toString(), ResumeExtraction::prompt() +
                                                                   QString(11990, QLatin1Char('x')) +
                                                                   QStringLiteral("0123456789"));
    }

    void cutCountsCharactersNotCodeUnits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        const QString as = QString(11999, QLatin1Char('a'));
        QTest::newRow("short text whole") << QStringLiteral("short") << QStringLiteral("short");
        QTest::newRow("exactly 12000")
            << QString(12000, QLatin1Char('b')) << QString(12000, QLatin1Char('b'));
        // The rocket is two UTF-16 units, so 11999 letters plus it are 12001 units but 12000
        // characters; it is kept whole and "tail" is dropped.
        QTest::newRow("emoji at the edge")
            << as + QStringLiteral("\U0001F680tail") << as + QStringLiteral("\U0001F680");
        // The letter and its combining accent count as one character here, so the pair is kept
        // together at position 12000 instead of being split.
        QTest::newRow("combining accent at the edge")
            << as + QStringLiteral("e\u0301tail") << as + QStringLiteral("e\u0301");
    }

    void cutCountsCharactersNotCodeUnits() {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        // Tested on the pure helper, so no file or server is involved.
        QCOMPARE(ResumeExtraction::requestText(text), ResumeExtraction::prompt() + sent);
    }

    void parseExtractedJSON_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("parses");
        QTest::newRow("plain object") << R"({"name": "A"})" << true;
        // A Markdown code fence, with or without a language tag, is stripped before parsing.
        QTest::newRow("fenced json") << "```json\n{\"name\": \"A\"}\n```" << true;
        QTest::newRow("bare fence") << "```\n{\"name\": \"A\"}\n```\n" << true;
        QTest::newRow("surrounding blank lines") << "\n\n  {\"name\": \"A\"}  \n" << true;
        // Only leading and trailing whitespace and fences are removed; any prose around the object
        // makes the reply fail.
        QTest::newRow("prose before json") << "Here is the JSON:\n{\"name\": \"A\"}" << false;
        QTest::newRow("prose only") << "I could not find a resume in that text." << false;
        // Only a JSON object is accepted; arrays and scalars are rejected even when valid JSON.
        QTest::newRow("top-level array") << R"([{"name": "A"}])" << false;
        QTest::newRow("scalar") << "42" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("truncated") << R"({"name": "A")" << false;
    }

    void parseExtractedJSON() {
        QFETCH(QString, reply);
        QFETCH(bool, parses);
        const ResumeExtraction::Parsed parsed = ResumeExtraction::parseExtractedJSON(reply);
        // The error is set exactly when parsing fails, so its absence must match the expected
        // outcome.
        QCOMPARE(!parsed.error.has_value(), parses);
        if (parses) {
            QCOMPARE(parsed.fields.value("name").toString(), QStringLiteral("A"));
        } else {
            QCOMPARE(parsed.error->domain, QStringLiteral("InterviewContext"));
            // Every parse failure shares domain InterviewContext and code 6, the code the
            // failed-import test also expects for a prose reply.
            QCOMPARE(parsed.error->code, 6);
            QCOMPARE(parsed.error->description, QStringLiteral("Could not parse extracted data"));
        }
    }

    void fieldTyping_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasName");
        QTest::addColumn<bool>("hasYears");
        QTest::addColumn<QStringList>("tech");
        QTest::addColumn<QString>("summary");
        // A fractional value drops the years field entirely, so the summary has no experience
        // line.
        QTest::newRow("fractional years")
            << QByteArray(R"({"name": "Ann", "yearsOfExperience": 4.5, "techStack": ["C"]})") << true << false
            << QStringList{"C"} << "Candidate: Ann\nTech Stack: C";
        // 4.0 is a whole number, so it is kept as 4 and printed as "4 years".
        QTest::newRow("whole years written as 4.0") << QByteArray(R"({"yearsOfExperience": 4.0})") << false
                                                    << true << QStringList() << "Experience: 4 years";
        // Strings and booleans are never coerced to numbers.
        QTest::newRow("years as text")
            << QByteArray(R"({"yearsOfExperience": "5"})") << false << false << QStringList() << "";
        QTest::newRow("years as boolean")
            << QByteArray(R"({"yearsOfExperience": true})") << false << false << QStringList() << "";
        QTest::newRow("null name") << QByteArray(R"({"name": null, "yearsOfExperience": null})") << false
                                   << false << QStringList() << "";
        // An empty string still counts as a name and yields a line with nothing after the colon.
        QTest::newRow("empty name still a line")
            << QByteArray(R"({"name": ""})") << true << false << QStringList() << "Candidate: ";
        // A list holding any non-string is dropped whole, and a plain string where a list is
        // expected is dropped too.
        QTest::newRow("mixed list is no list")
            << QByteArray(R"({"techStack": ["Go", 3], "companies": "Acme"})") << false << false
            << QStringList() << "";
        QTest::newRow("empty lists give no lines")
            << QByteArray(R"({"techStack": [], "companies": [], "projects": []})") << false << false
            << QStringList() << "";
        // Responsibilities are kept in the profile but never produce a summary line.
        QTest::newRow("responsibilities never in summary")
            << QByteArray(R"({"responsibilities": ["Hiring"]})") << false << false << QStringList() << "";
    }

    void fieldTyping() {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasName);
        QFETCH(bool, hasYears);
        QFETCH(QStringList, tech);
        QFETCH(QString, summary);
        const ResumeExtraction::Parsed parsed = ResumeExtraction::parseExtractedJSON(QString::fromUtf8(json));
        QVERIFY(!parsed.error);
        const ResumeProfile profile = ResumeExtraction::profileFromFields(parsed.fields);
        QCOMPARE(profile.name.has_value(), hasName);
        QCOMPARE(profile.yearsOfExperience.has_value(), hasYears);
        QCOMPARE(profile.techStack, tech);
        // An empty expected summary means no field produced a line.
        QCOMPARE(profile.compactSummary, summary);
    }

    void summaryLimits() {
        QStringList tech, companies, projects;
        for (int i = 1; i <= 12; ++i)
            tech << QStringLiteral("T%1").arg(i);
        for (int i = 1; i <= 6; ++i)
            companies << QStringLiteral("C%1").arg(i);
        for (int i = 1; i <= 4; ++i)
            projects << QStringLiteral("P%1").arg(i);
        const QVariantMap fields{{"name", "Max"},        {"yearsOfExperience", 12},
                                 {"techStack", tech},    {"companies", companies},
                                 {"projects", projects}, {"responsibilities", QStringList{"R1"}}};
        // The summary caps the tech stack at 10, companies at 5 and projects at 3 bullet lines,
        // keeping the first entries in order.
        QCOMPARE(ResumeExtraction::buildCompactSummary(fields),
                 QStringLiteral(
                     "Candidate: Max\nExperience: 12 years\nTech Stack: T1, T2, T3, T4, T5, T6, T7, T8, T9, "
                     "T10\nCompanies: C1, C2, C3, C4, C5\nKey Projects:\n\u2022 P1\n\u2022 P2\n\u2022 P3"));
        // The profile keeps every entry; only the summary is short.
        const ResumeProfile profile = ResumeExtraction::profileFromFields(fields);
        // The caps apply only to the summary text; the stored lists keep every entry.
        QCOMPARE(profile.techStack.size(), 12);
        QCOMPARE(profile.companies.size(), 6);
        QCOMPARE(profile.projects.size(), 4);
    }

    void failedImportKeepsPreviousResume_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reachesBackend");

        // Each row names the error text, the expected error code and whether the file gets far
        // enough to send a request.
        QTest::newRow("markdown") << "resume.md" << QByteArray("# Jane") << "Unsupported file format" << 2
                                  << false;
        QTest::newRow("no extension")
            << "resume" << QByteArray("Jane") << "Unsupported file format" << 2 << false;
        // Reading fails on the PDF itself, before any request is made.
        QTest::newRow("broken pdf") << "broken.pdf" << QByteArray("%PDF-1.4 garbage \x01\x02")
                                    << "Could not read PDF" << 3 << false;
        QTest::newRow("password pdf")
            << "locked.pdf" << fixtures::passwordProtectedPdf() << "Could not read PDF" << 3 << false;
        QTest::newRow("docx not a zip")
            << "resume.docx" << QByteArray("plain words") << "Could not read DOCX file" << 1 << false;
        QTest::newRow("rtf junk") << "resume.rtf" << QByteArray("\x89PNG\r\n\x1a\n junk")
                                  << "Could not read RTF file" << 1 << false;
        // DOC files go through an external converter; the test points it at a program that does
        // not exist.
        QTest::newRow("doc without converter")
            << "old.doc" << QByteArray(64, '\0') << "Could not read DOC file" << 1 << false;
        // The message names the file in curly quotes; this row expects code 0.
        QTest::newRow("invalid utf-8 text") << "latin1.txt" << QByteArray("J\xFCrgen")
                                            << QStringLiteral("The file \u201Clatin1.txt\u201D couldn\u2019t "
                                                              "be opened because it is not valid UTF-8 text.")
                                            << 0 << false;
        // The only row whose text is read; the prose reply then fails to parse with code 6.
        QTest::newRow("prose reply") << "resume.txt" << QByteArray("Jane") << "Could not parse extracted data"
                                     << 6 << true;
    }

    void failedImportKeepsPreviousResume() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(bool, reachesBackend);

        // A stored resume is in place first, so keeping the previous profile can be checked.
        storeJane();
        QVERIFY(fixtures::writeBytes(path(name), bytes));
        // Every row gets the same prose reply, but only rows that reach the backend consume it.
        m_server->script("/answer", streamedReply("Sure! Here is what I found: Jane is an engineer."));
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        ResumeTextReader::Options options;
        // A converter name not expected to exist, so the DOC row fails at conversion.
        options.docConverter = QStringLiteral("zaz-missing-antiword");
        context.setResumeReaderOptions(options);
        // Captured before the import so the whole profile can be compared afterwards, not only the
        // name.
        const ResumeProfile before = *context.resumeProfile();

        zaz::test::awaitTask(context.processResume(path(name)));

        // Every import failure is shown with the same prefix ahead of the reader's or parser's
        // message.
        QCOMPARE(context.errorMessage(), std::optional<QString>("Failed to process resume: " + message));
        QCOMPARE(context.lastError()->code, code);
        QVERIFY(!context.isProcessing());
        QCOMPARE(*context.resumeProfile(), before);
        QCOMPARE(m_server->count("/answer"), reachesBackend ? 1 : 0);
        QVERIFY(log.anyContains("❌ Resume processing error: " + message));
        // The failed import leaves the stored entry as it was.
        QCOMPARE(storedEntry().value("resume").toMap(), before.toMap());
    }

    void hugeFileIsRefused() {
        storeJane();
        QFile file(path("huge.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resizing makes a 21 MiB file without writing data; it must be refused for size before it
        // is parsed or sent.
        QVERIFY(file.resize(21 * 1024 * 1024));
        file.close();
        InterviewContext context(m_client);
        zaz::test::awaitTask(context.processResume(path("huge.pdf")));
        QVERIFY(context.errorMessage());
        // Only the prefix and the words "too large" are checked, so the limit's wording can carry
        // numbers.
        QVERIFY2(context.errorMessage()->startsWith("Failed to process resume: ") &&
                     context.errorMessage()->contains("too large"),
                 qPrintable(*context.errorMessage()));
        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Jane Roe"));
        QCOMPARE(m_server->count("/answer"), 0);
    }

    void backendFailureKeepsPreviousResume() {
        storeJane();
        QVERIFY(fixtures::writeBytes(path("resume.txt"), "Someone else"));
        // The server answers with an HTTP error instead of a stream.
        m_server->script("/answer", ScriptedReply::json(500, R"({"detail": "model unavailable"})"));
        InterviewContext context(m_client);
        zaz::test::awaitTask(context.processResume(path("resume.txt")));
        // The message gives only the status; the detail from the error body is not part of it.
        QCOMPARE(context.errorMessage(),
                 std::optional<QString>("Failed to process resume: Answer request failed: HTTP 500"));
        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Jane Roe"));
    }

    void streamErrorKeepsPreviousResume() {
        storeJane();
        QVERIFY(fixtures::writeBytes(path("resume.txt"), "Someone else"));
        // A partial fragment followed by an error marker, so parsing never gets a whole object.
        m_server->script("/answer", ScriptedReply::stream({{fixtures::sseLine("{\"name\": "), 0},
                                                           {"data: [ERROR: upstream]\n\n", 0}}));
        InterviewContext context(m_client);
        zaz::test::awaitTask(context.processResume(path("resume.txt")));
        QVERIFY(context.errorMessage());
        QVERIFY(context.errorMessage()->startsWith("Failed to process resume: "));
        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Jane Roe"));
    }

    void importWithoutBackendFails() {
        QVERIFY(fixtures::writeBytes(path("resume.txt"), "Jane"));
        // Without a client the import still finishes, with an error and no profile.
        InterviewContext context(nullptr);
        zaz::test::awaitTask(context.processResume(path("resume.txt")));
        QVERIFY(context.errorMessage());
        QVERIFY(!context.resumeProfile());
        QVERIFY(!context.isProcessing());
    }

    void newImportClearsTheOldError() {
        InterviewContext context(m_client);
        // Fails on the unsupported extension, leaving an error set before the second import.
        zaz::test::awaitTask(context.processResume(path("resume.md")));
        QVERIFY(context.errorMessage());
        QVERIFY(fixtures::writeBytes(path("ok.txt"), "Jane"));
        m_server->script("/answer", streamedReply(QString::fromUtf8(kJaneReply)));
        QSignalSpy errors(&context, &InterviewContext::errorMessageChanged);
        zaz::test::awaitTask(context.processResume(path("ok.txt")));
        QVERIFY(!context.errorMessage());
        // One change only: the error is cleared when the new import starts and stays cleared on
        // success.
        QCOMPARE(errors.count(), 1);
    }

    void newerImportWins() {
        // The first file takes a while to convert; the second is picked before it is done.
        const QString converter = path("slow-converter.sh");
        QVERIFY(fixtures::writeBytes(converter, "#!/bin/sh\nsleep 0.5\necho Alpha resume\n"));
        // Owner execute permission lets the script run as the converter.
        QVERIFY(QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(fixtures::writeBytes(path("first.doc"), QByteArray(64, '\0')));
        QVERIFY(fixtures::writeBytes(path("second.txt"), "Beta resume"));
        m_server->script("/answer", streamedReply(R"({"name": "Beta"})"));

        InterviewContext context(m_client);
        ResumeTextReader::Options options;
        options.docConverter = converter;
        context.setResumeReaderOptions(options);
        // Kept unawaited so the second import starts while the first is still converting.
        QCoro::Task<> first = context.processResume(path("first.doc"));
        zaz::test::awaitTask(context.processResume(path("second.txt")));
        // Awaited last; its late result must not replace the newer profile or send a request.
        zaz::test::awaitTask(std::move(first));

        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Beta"));
        QVERIFY(!context.errorMessage());
        QVERIFY(!context.isProcessing());
        // Only the second file reaches the backend, which shows the superseded import stopped
        // before its request.
        QCOMPARE(m_server->count("/answer"), 1);
        QVERIFY(answerRequest().value("question").toString().endsWith("Beta resume"));
    }

    void cancelledImportKeepsTheResume() {
        storeJane();
        // Every page blank: without the cancel, all 120 000 would be read and then sent.
        QVERIFY(fixtures::writeBytes(path("blank.pdf"), fixtures::manyPagePdf(120'000, QByteArray())));
        InterviewContext context(m_client);
        zaz::test::LogCapture log;
        QCoro::Task<> import = context.processResume(path("blank.pdf"));
        // The flag is already set when processResume returns its task, before any awaiting.
        QVERIFY(context.isProcessing());
        context.cancelResumeImport();
        // Cancelling clears the flag at once, not when the task finishes.
        QVERIFY(!context.isProcessing());
        zaz::test::awaitTask(std::move(import));
        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Jane Roe"));
        // A cancel is not an error; it shows only as a log line.
        QVERIFY(!context.errorMessage());
        QCOMPARE(m_server->count("/answer"), 0);
        QVERIFY(log.contains(QStringLiteral("🛑 Resume import cancelled")));
    }

    void cancelDuringExtractionEndsTheRequest() {
        storeJane();
        QVERIFY(fixtures::writeBytes(path("resume.txt"), "Someone else"));
        // The model never finishes its reply.
        m_server->script("/answer",
                         ScriptedReply::stream({{fixtures::sseLine("{\"name\": "), 0}, {"", 60000}}));
        InterviewContext context(m_client);
        QCoro::Task<> import = context.processResume(path("resume.txt"));
        // Waits until the request has reached the server, so the cancel hits the extraction stage
        // and not file reading.
        QTRY_COMPARE(m_server->count("/answer"), 1);
        context.cancelResumeImport();
        // Returns only because the cancel ended the open request; the stored resume and error
        // state stay untouched.
        zaz::test::awaitTask(std::move(import));
        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Jane Roe"));
        QVERIFY(!context.errorMessage());
        QVERIFY(!context.isProcessing());
    }

    void specialFileIsNotImported() {
        storeJane();
        const QString fifo = path("resume-fifo.txt");
        // mkfifo returns 0 on success; opening a FIFO for reading would wait for a writer, so the
        // import must refuse it by type.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        InterviewContext context(m_client);
        zaz::test::awaitTask(context.processResume(fifo));
        // The message names only the file, in curly quotes.
        QCOMPARE(context.errorMessage(), std::optional<QString>(QStringLiteral(
                                             "Failed to process resume: \u201Cresume-fifo.txt\u201D is "
                                             "not a regular file, so it is not read")));
        QCOMPARE(context.resumeProfile()->name, std::optional<QString>("Jane Roe"));
        QCOMPARE(m_server->count("/answer"), 0);
    }

    void longManualContextIsCountedInCharacters() {
        InterviewContext context(m_client);
        zaz::test::LogCapture log;
        // 5000 emoji are 10 000 UTF-16 units but 5000 characters: not over the warning's limit.
        context.saveManualContext(QStringLiteral("\U0001F680").repeated(5000));
        QVERIFY(!log.anyContains(QStringLiteral("⚠️ Manual context is very long")));
        QVERIFY(log.contains(QStringLiteral("✅ Manual context saved (5000 chars)")));
        // One character over the limit triggers the warning, and the count in it is in characters
        // too.
        context.saveManualContext(QStringLiteral("\U0001F680").repeated(5001));
        QVERIFY(log.contains(
            QStringLiteral("⚠️ Manual context is very long (5001 chars). May consume many tokens.")));
    }

    void contextPromptString_data() {
        QTest::addColumn<bool>("withResume");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("withManual");
        QTest::addColumn<QString>("manual");
        // The sentinel stands for no prompt, since an empty string is itself a valid expected
        // prompt.
        QTest::addColumn<QString>("expected"); // "<absent>" for none
        QTest::newRow("nothing") << false << "" << false << ""
                                 << "<absent>";
        QTest::newRow("resume only") << true << "Candidate: A" << false << ""
                                     << "Candidate Context:\nCandidate: A";
        QTest::newRow("manual only") << false << "" << true << "Senior Go role"
                                     << "Candidate Context:\nSenior Go role";
        // The header comes first, then the summary, then the manual text, joined by newlines.
        QTest::newRow("both") << true << "Candidate: A" << true << "Senior Go role"
                              << "Candidate Context:\nCandidate: A\nSenior Go role";
        // Whitespace-only manual text gives no prompt, though it still counts for hasContext.
        QTest::newRow("empty manual only") << false << "" << true << "   \n "
                                           << "<absent>";
        // A resume with an empty summary still yields the header followed by an empty line.
        QTest::newRow("resume with empty summary") << true << "" << false << ""
                                                   << "Candidate Context:\n";
    }

    void contextPromptString() {
        QFETCH(bool, withResume);
        QFETCH(QString, summary);
        QFETCH(bool, withManual);
        QFETCH(QString, manual);
        QFETCH(QString, expected);
        if (withResume) {
            ResumeProfile profile;
            profile.compactSummary = summary;
            // Stored before the context is built, so it arrives through the loading path.
            QSettings().setValue(InterviewContext::kStorageKey, QVariantMap{{"resume", profile.toMap()}});
        }
        InterviewContext context(m_client);
        if (withManual)
            context.saveManualContext(manual);
        // Any saved manual context counts, even blank text.
        QCOMPARE(context.hasContext(), withResume || withManual);
        if (expected == "<absent>")
            QVERIFY(!context.contextPromptString());
        else
            QCOMPARE(context.contextPromptString(), std::optional<QString>(expected));
        // Also exposed as a Qt property, where no prompt reads as an empty string.
        QCOMPARE(context.property("contextPromptString").toString(),
                 expected == "<absent>" ? QString() : expected);
    }

    void languageFromManualContext_data() {
        QTest::addColumn<QString>("manual");
        QTest::addColumn<QString>("language");
        QTest::newRow("machine learning") << "Machine Learning engineer"
                                          << "Python";
        // Matching ignores case.
        QTest::newRow("data engineer") << "DATA ENGINEER at a bank"
                                       << "Python";
        QTest::newRow("pandas") << "We use Pandas"
                                << "Python";
        QTest::newRow("react") << "React developer"
                               << "JavaScript";
        QTest::newRow("front-end") << "Front-End position"
                                   << "JavaScript";
        QTest::newRow("node") << "Node backend"
                              << "JavaScript";
        QTest::newRow("spring") << "Spring Boot services"
                                << "Java";
        QTest::newRow("golang") << "Golang services"
                                << "Go";
        QTest::newRow("go engineer") << "Go Engineer wanted"
                                     << "Go";
        QTest::newRow("c++") << "C++ low latency"
                             << "C++";
        QTest::newRow("systems") << "Systems programming"
                                 << "C++";
        QTest::newRow("e-mail matches ai") << "Reach me at jo@example.com"
                                           << "Python";
        QTest::newRow("html matches ml") << "Write HTML pages"
                                         << "Python";
        // Python keywords are checked before JavaScript ones.
        QTest::newRow("python beats react") << "Python and React"
                                            << "Python";
        // "JavaScript" contains "Java", so JavaScript must be checked before Java for this row to
        // pass.
        QTest::newRow("javascript beats java") << "JavaScript and Java"
                                               << "JavaScript";
        // With no keyword match the result is the Python default.
        QTest::newRow("nothing matches") << "Rust developer"
                                         << "Python";
    }

    void languageFromManualContext() {
        QFETCH(QString, manual);
        QFETCH(QString, language);
        InterviewContext context(m_client);
        context.saveManualContext(manual);
        QCOMPARE(context.detectPreferredLanguage(), language);
    }

    void languageFromResume_data() {
        // An empty value means no manual context is saved at all.
        QTest::addColumn<QString>("manual"); // empty: no manual context
        QTest::addColumn<QStringList>("tech");
        QTest::addColumn<QStringList>("duties");
        QTest::addColumn<QString>("language");
        QTest::newRow("numpy") << "" << QStringList{"NumPy"} << QStringList() << "Python";
        QTest::newRow("scikit") << "" << QStringList{"scikit-learn"} << QStringList() << "Python";
        QTest::newRow("deep learning duty")
            << "" << QStringList{"Rust"} << QStringList{"Deep Learning research"} << "Python";
        QTest::newRow("node.js") << "" << QStringList{"Node.js"} << QStringList() << "JavaScript";
        // The resume keywords differ from the manual ones: "Node" alone matches nothing here and
        // falls to Python, while manual context matches "Node backend".
        QTest::newRow("node without .js") << "" << QStringList{"Node"} << QStringList() << "Python";
        QTest::newRow("maven") << "" << QStringList{"Maven"} << QStringList() << "Java";
        QTest::newRow("hibernate") << "" << QStringList{"Hibernate"} << QStringList() << "Java";
        QTest::newRow("go") << "" << QStringList{"Go"} << QStringList() << "Go";
        // Keywords match inside words, so "MongoDB" counts as Go.
        QTest::newRow("go inside a word") << "" << QStringList{"MongoDB"} << QStringList() << "Go";
        QTest::newRow("cpp") << "" << QStringList{"CPP"} << QStringList() << "C++";
        QTest::newRow("nothing") << "" << QStringList{"Rust", "Elixir"} << QStringList() << "Python";
        // Manual context that matches nothing leaves the decision to the resume.
        QTest::newRow("manual without match falls to resume")
            << "Rust developer" << QStringList{"Spring"} << QStringList() << "Java";
        // A manual match is used even when the resume would pick another language.
        QTest::newRow("manual match wins")
            << "React developer" << QStringList{"Spring"} << QStringList() << "JavaScript";
    }

    void languageFromResume() {
        QFETCH(QString, manual);
        QFETCH(QStringList, tech);
        QFETCH(QStringList, duties);
        QFETCH(QString, language);
        ResumeProfile profile;
        profile.techStack = tech;
        profile.responsibilities = duties;
        // Written before construction so the profile is loaded from settings.
        QSettings().setValue(InterviewContext::kStorageKey, QVariantMap{{"resume", profile.toMap()}});
        InterviewContext context(m_client);
        if (!manual.isEmpty())
            context.saveManualContext(manual);
        QCOMPARE(context.detectPreferredLanguage(), language);
    }

    void manualContextIsTrimmedAndSaved() {
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        QSignalSpy changed(&context, &InterviewContext::contextChanged);
        // Leading and trailing whitespace and newlines are trimmed before saving, leaving 19
        // characters.
        context.saveManualContext("  \n Senior backend role \n\n");
        QCOMPARE(context.manualContext()->freeformContext, QStringLiteral("Senior backend role"));
        QVERIFY(log.contains("✅ Manual context saved (19 chars)"));
        QVERIFY(!log.anyContains("very long"));
        // A single save emits one change signal.
        QCOMPARE(changed.count(), 1);
        // The trimmed text is stored at once under manual.freeformContext.
        QCOMPARE(storedEntry().value("manual").toMap().value("freeformContext").toString(),
                 QStringLiteral("Senior backend role"));
    }

    void longManualContextIsWarnedAboutButKept() {
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        const QString text(5001, QLatin1Char('w'));
        context.saveManualContext(text);
        // Over the limit the text is logged with a warning but kept whole.
        QVERIFY(log.contains("⚠️ Manual context is very long (5001 chars). May consume many tokens."));
        QCOMPARE(context.manualContext()->freeformContext, text);
        log.clear();
        // 5000 characters are not warned about, so the warning starts at 5001.
        context.saveManualContext(QString(5000, QLatin1Char('w')));
        QVERIFY(!log.anyContains("very long"));
    }

    void blankManualContextCountsButIsNotRestored() {
        {
            // Scoped so this context is destroyed before the restarted one is built.
            InterviewContext context(m_client);
            context.saveManualContext("   \n  ");
            QVERIFY(context.manualContext());
            // Blank text is trimmed to an empty string but still kept as a manual context.
            QCOMPARE(context.manualContext()->freeformContext, QString());
            QVERIFY(context.hasContext());
            QVERIFY(!context.contextPromptString());
        }
        InterviewContext restarted(m_client);
        // Loading drops an empty manual context, so after a restart there is no context.
        QVERIFY(!restarted.manualContext());
        QVERIFY(!restarted.hasContext());
    }

    void stateSurvivesANewInstance() {
        QVERIFY(fixtures::writeBytes(path("resume.txt"), "Jane"));
        m_server->script("/answer", streamedReply(QString::fromUtf8(kJaneReply)));
        std::optional<ResumeProfile> saved;
        {
            InterviewContext context(m_client);
            zaz::test::awaitTask(context.processResume(path("resume.txt")));
            context.saveManualContext("Platform team, Kubernetes");
            // Copied inside the scope, since the context is gone when it is compared.
            saved = context.resumeProfile();
        }
        zaz::test::LogCapture log;
        InterviewContext restarted(m_client);
        QVERIFY(log.contains("✅ Context loaded from storage"));
        // The reloaded profile equals the saved one field by field, summary included.
        QCOMPARE(restarted.resumeProfile(), saved);
        QCOMPARE(restarted.manualContext()->freeformContext, QStringLiteral("Platform team, Kubernetes"));
        QCOMPARE(restarted.contextPromptString(),
                 std::optional<QString>("Candidate Context:\n" + saved->compactSummary +
                                        "\nPlatform team, Kubernetes"));
    }

    void storedEntryShape() {
        ResumeProfile profile;
        profile.techStack = {"Go"};
        profile.compactSummary = "Tech Stack: Go";
        QSettings().setValue(InterviewContext::kStorageKey, QVariantMap{{"resume", profile.toMap()}});
        InterviewContext context(m_client);
        context.saveManualContext("notes");
        const QVariantMap entry = storedEntry();
        // The entry holds exactly these two keys.
        QCOMPARE(entry.keys(), QStringList({"manual", "resume"}));
        const QVariantMap resume = entry.value("resume").toMap();
        // Absent fields are left out of the stored map rather than stored as null.
        QVERIFY(!resume.contains("name"));
        QVERIFY(!resume.contains("yearsOfExperience"));
        QCOMPARE(resume.value("techStack").toStringList(), QStringList{"Go"});
        QCOMPARE(resume.value("compactSummary").toString(), QStringLiteral("Tech Stack: Go"));

        context.clearAll();
        // Clearing keeps the settings key but writes an empty map under it.
        QVERIFY(QSettings().contains(InterviewContext::kStorageKey));
        QVERIFY(storedEntry().isEmpty());
    }

    void legacySavedInputIsLoaded() {
        QSettings().setValue(
            InterviewContext::kStorageKey,
            QVariantMap{{"manual", QVariantMap{{"savedInput", "Legacy notes about the role"}}}});
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        // The savedInput text is read as the freeform context, and counts as a load.
        QCOMPARE(context.manualContext()->freeformContext, QStringLiteral("Legacy notes about the role"));
        QVERIFY(log.contains("✅ Context loaded from storage"));
    }

    void freeformContextWinsOverSavedInput() {
        QSettings().setValue(
            InterviewContext::kStorageKey,
            QVariantMap{{"manual", QVariantMap{{"freeformContext", "new"}, {"savedInput", "old"}}}});
        InterviewContext context(m_client);
        // When both keys exist, freeformContext is used.
        QCOMPARE(context.manualContext()->freeformContext, QStringLiteral("new"));
    }

    void storedResumeIsRetyped() {
        QSettings().setValue(InterviewContext::kStorageKey,
                             QVariantMap{{"resume", QVariantMap{{"name", 42},
                                                                {"yearsOfExperience", 3.5},
                                                                {"techStack", QVariantList{"Go", 1}},
                                                                {"companies", QStringList{"Acme"}}}}});
        InterviewContext context(m_client);
        QVERIFY(context.resumeProfile());
        // A number where a string is expected drops the name.
        QVERIFY(!context.resumeProfile()->name);
        // A fractional value is dropped, as with a fresh extraction.
        QVERIFY(!context.resumeProfile()->yearsOfExperience);
        // A list holding a non-string is emptied.
        QVERIFY(context.resumeProfile()->techStack.isEmpty());
        QCOMPARE(context.resumeProfile()->companies, QStringList{"Acme"});
        // The summary is not rebuilt on load: with no stored summary it stays empty though
        // companies are present.
        QCOMPARE(context.resumeProfile()->compactSummary, QString());
    }

    void corruptStoredEntryIsIgnored_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("a string") << QVariant("not a dictionary");
        QTest::newRow("a number") << QVariant(17);
        // A map whose resume and manual parts are not maps.
        QTest::newRow("wrong part types") << QVariant(QVariantMap{{"resume", "x"}, {"manual", 3}});
    }

    void corruptStoredEntryIsIgnored() {
        QFETCH(QVariant, stored);
        QSettings().setValue(InterviewContext::kStorageKey, stored);
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        // An entry of the wrong shape loads as no context, without a load log line.
        QVERIFY(!context.hasContext());
        QVERIFY(!log.anyContains("Context loaded"));
    }

    void clearingLogsAndPersists() {
        storeJane();
        zaz::test::LogCapture log;
        InterviewContext context(m_client);
        context.saveManualContext("notes");

        // Removes only the resume from memory and from the stored entry; the manual part stays.
        context.clearResume();
        QVERIFY(log.contains("🗑️ Resume cleared"));
        QVERIFY(!context.resumeProfile());
        QVERIFY(!storedEntry().contains("resume"));
        QVERIFY(storedEntry().contains("manual"));

        context.clearManualContext();
        QVERIFY(log.contains("🗑️ Manual context cleared"));
        QVERIFY(!context.hasContext());

        // Stored again so the second context starts with both a resume and manual text before
        // clearAll.
        storeJane();
        InterviewContext second(m_client);
        second.saveManualContext("notes");
        second.clearAll();
        QVERIFY(log.contains("🗑️ All context cleared"));
        QVERIFY(!second.hasContext());
        // Built after clearAll to prove the cleared state was written to settings.
        InterviewContext third(m_client);
        QVERIFY(!third.hasContext());
    }

    void clearingLeavesErrorAlone() {
        InterviewContext context(m_client);
        zaz::test::awaitTask(context.processResume(path("resume.md")));
        QVERIFY(context.errorMessage());
        // Clearing removes context only; the last import error stays visible.
        context.clearAll();
        QVERIFY(context.errorMessage());
    }
};

// The class is declared in this source file, so its moc output is included right after the test
// entry point.
ZAZ_TEST_GUI_MAIN(TestInterviewContext)
#include "TestInterviewContext.moc"
