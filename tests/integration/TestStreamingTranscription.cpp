#include "backend/BackendAPIClient.h"
#include "speech/WhisperTranscriber.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestMain.h"
#include "tests/support/TranscriptScore.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>
#include <memory>

using namespace std::chrono_literals;
using namespace zaz::test;

namespace {

const QString kSentence = QStringLiteral("how would you design a distributed cache");

// The sentence in flite's most natural voice as the capture delivers it: 48 kHz float samples.
std::vector<float> spokenSamples(const QString& sentence) {
    QTemporaryDir dir;
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString converted = dir.filePath(QStringLiteral("48k.wav"));
    if (QProcess::execute(QStringLiteral(ZAZ_FLITE),
                          {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), sentence,
                           QStringLiteral("-o"), spoken}) != 0 ||
        // Without sox's random dither the same sentence is the same samples every run.
        QProcess::execute(QStringLiteral(ZAZ_SOX), {QStringLiteral("-D"), spoken, QStringLiteral("-r"),
                                                    QStringLiteral("48000"), converted}) != 0)
        return {};
    QFile file(converted);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wav = file.readAll();
    const qsizetype data = wav.indexOf("data");
    if (data < 0)
        return {};
    const qsizetype count = qFromLittleEndian<quint32>(wav.constData() + data + 4) / 2;
    std::vector<float> samples(std::size_t(std::max<qsizetype>(0, count)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            float(qFromLittleEndian<qint16>(wav.constData() + data + 8 + 2 * qsizetype(i))) / 32768.0f;
    return samples;
}

double errorRate(const QString& said, const QString& heard) {
    return wordErrors(spokenWords(said), spokenWords(heard)).rate();
}

} // namespace

// The transcriber and the backend client against the real service: the utterance streamed while it
// is spoken, and what happens when the service goes away part-way.
class TestStreamingTranscription : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<BackendAPIClient> m_client;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<WhisperTranscriber> m_transcriber;
    std::vector<float> m_speech;
    QStringList m_completed;

    // Feeds the capture buffers [from, to) of the speech, 20 ms each.
    void feed(std::size_t from, std::size_t to) {
        constexpr std::size_t kBuffer = 960;
        for (std::size_t at = from; at < to; at += kBuffer)
            m_transcriber->addAudioSamples(
                std::span<const float>(m_speech).subspan(at, std::min(kBuffer, to - at)));
    }

    // The second of quiet that ends the utterance, in 20 ms buffers as live (so the stream is
    // given its closing silence part-way).
    void endUtterance() {
        const std::vector<float> quiet(960, 0.0f);
        for (auto passed = 0ms; passed <= 1s; passed += 20ms) {
            m_transcriber->addAudioSamples(quiet);
            m_clock->advance(20ms);
        }
    }

    bool waitForFinished() {
        QSignalSpy finished(m_transcriber.get(), &WhisperTranscriber::transcriptionFinished);
        return finished.wait(30000);
    }

    // The service again, on the same port and with the same data, so the client's token holds.
    bool restartServer() {
        const quint16 port = m_server->port();
        m_server->stop();
        m_server->setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
        return m_server->start();
    }

    // Lines of the service's request log that match `pattern`.
    int requestsLogged(const QString& pattern) {
        int count = 0;
        for (auto match = QRegularExpression(pattern).globalMatch(QString::fromUtf8(m_server->log()));
             match.hasNext(); match.next())
            ++count;
        return count;
    }

private slots:
    void initTestCase() {
        m_speech = spokenSamples(kSentence);
        QVERIFY(m_speech.size() > 48000);
    }

    void init() {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(ZAZ_SERVER_BINARY));
        QVERIFY2(m_server->start(), m_server->log().constData());
        m_client = std::make_unique<BackendAPIClient>(m_server->baseUrl());
        const QString name = QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const auto account = awaitTask(m_client->signup(name + QStringLiteral("@example.com"), name,
                                                        QStringLiteral("a long test password"),
                                                        QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QVERIFY(account.ok());
        BackendAPIClient::setCachedJWT(account.value().accessToken);
        m_clock = std::make_unique<ManualClock>();
        m_transcriber = std::make_unique<WhisperTranscriber>(m_client.get(), m_clock.get());
        m_completed.clear();
        m_transcriber->setOnTranscriptionComplete([this](const QString& text) { m_completed << text; });
        m_transcriber->startTranscribing();
    }

    void cleanup() {
        m_transcriber.reset();
        m_client.reset();
        m_server.reset();
        m_clock.reset();
        BackendAPIClient::clearCachedJWT();
    }

    // Words appear (greyed in the view) while the interviewer speaks; the final text replaces them
    // and is the only text handed on.
    void wordsShowWhileSpoken() {
        QSignalSpy partials(m_transcriber.get(), &WhisperTranscriber::partialTextChanged);
        feed(0, m_speech.size());
        QTRY_VERIFY_WITH_TIMEOUT(!m_transcriber->partialText().isEmpty(), 20000);
        QVERIFY(m_completed.isEmpty());
        QVERIFY(m_transcriber->transcribedText().isEmpty());

        endUtterance();
        QVERIFY(waitForFinished());
        QCOMPARE(m_completed.size(), 1);
        QVERIFY2(errorRate(kSentence, m_completed.first()) < 0.5, qPrintable(m_completed.first()));
        QCOMPARE(m_transcriber->partialText(), QString());
        QVERIFY(partials.size() >= 2);
        // The service logs a request just after answering it.
        QTRY_COMPARE(requestsLogged(QStringLiteral("POST /transcribe/stream/[^/ ]+/end 200")), 1);
        QCOMPARE(requestsLogged(QStringLiteral("POST /transcribe \\d")), 0);
        QVERIFY(!m_transcriber->hasLastError());
    }

    // The service restarts mid-utterance and forgets the stream: the kept samples go as a WAV.
    void streamBrokenPartWayFallsBackToTheWholeFile() {
        feed(0, m_speech.size() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_transcriber->partialText().isEmpty(), 20000);
        QVERIFY(restartServer());
        feed(m_speech.size() / 2, m_speech.size());
        endUtterance();
        QVERIFY(waitForFinished());
        QCOMPARE(m_completed.size(), 1);
        QVERIFY2(errorRate(kSentence, m_completed.first()) < 0.5, qPrintable(m_completed.first()));
        QTRY_COMPARE(requestsLogged(QStringLiteral("POST /transcribe 200")), 1);
        QVERIFY(!m_transcriber->hasLastError());
        // The route is there: the next utterance streams again.
        QVERIFY(m_transcriber->isStreaming());
    }

    // The service is gone when the utterance ends and back a moment later: the one retry gets the
    // text. Gone for good: the notice asks to repeat.
    void droppedConnectionIsRetriedOnce_data() {
        QTest::addColumn<bool>("serviceComesBack");
        QTest::newRow("back for the retry") << true;
        QTest::newRow("still gone") << false;
    }

    void droppedConnectionIsRetriedOnce() {
        QFETCH(bool, serviceComesBack);
        LogCapture log;
        feed(0, m_speech.size());
        QTRY_VERIFY_WITH_TIMEOUT(!m_transcriber->partialText().isEmpty(), 20000);
        const quint16 port = m_server->port();
        m_server->stop();

        endUtterance();
        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("trying once more")), 20000);
        QVERIFY(m_completed.isEmpty());
        if (serviceComesBack) {
            m_server->setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
            QVERIFY(m_server->start());
        }
        QSignalSpy finished(m_transcriber.get(), &WhisperTranscriber::transcriptionFinished);
        m_clock->advance(WhisperTranscriber::kRetryDelay);
        QVERIFY(finished.wait(30000));
        if (serviceComesBack) {
            QCOMPARE(m_completed.size(), 1);
            QVERIFY2(errorRate(kSentence, m_completed.first()) < 0.5, qPrintable(m_completed.first()));
            QVERIFY(!m_transcriber->hasLastError());
        } else {
            QVERIFY(m_completed.isEmpty());
            QCOMPARE(m_transcriber->lastError(), WhisperTranscriber::audioLostMessage());
        }
    }
};

ZAZ_TEST_MAIN(TestStreamingTranscription)
#include "TestStreamingTranscription.moc"
