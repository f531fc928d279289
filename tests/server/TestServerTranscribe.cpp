/*
 * Exercises the service's /transcribe endpoint end to end over HTTP. Before each test, restart
 * launches a fresh server process with chosen environment variables, signs up and keeps the access
 * token. Tests then post JSON bodies carrying base64 WAV audio, either spoken by a synthesiser or
 * built by makeWav with any header fields a row wants to break. A fake model server plays an
 * OpenAI-compatible engine and records what the service sends it. Other rows check error statuses
 * and size limits, and that the server's peak memory stays within requestBoundMiB. Every test ends
 * in cleanup, which requires the server to exit with code 0.
 */
#include "tests/server/ServerFixture.h"
#include "tests/server/SpokenAudio.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace zaz::test;

namespace {

// WAV header fields are little-endian, so values are converted explicitly before their bytes are
// appended.
void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A WAV header around `data`, with whatever format fields a row wants to break.
QByteArray makeWav(quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray& data) {
    QByteArray out("RIFF");
    // The RIFF size counts everything after this field: "WAVE" (4), "fmt " and its size (8), 16
    // bytes of format and "data" and its size (8), so 36 plus the samples; empty data gives 36.
    put32(out, 36 + data.size());
    out += "WAVEfmt ";
    // A format chunk of 16 bytes is the plain PCM layout, which keeps the whole header at 44
    // bytes.
    put32(out, 16);
    put16(out, format);
    put16(out, channels);
    put32(out, rate);
    // Byte rate is derived from the given fields, e.g. 48000 Hz, 2 channels, 16 bits gives 192000;
    // a zero rate gives 0 here too.
    put32(out, rate * channels * bits / 8);
    // Block align is bytes per frame: 2 channels of 16 bits gives 4.
    put16(out, channels * bits / 8);
    put16(out, bits);
    out += "data";
    // The data size is taken from the bytes actually passed, so a header only overstates its data
    // when a caller chops the result afterwards.
    put32(out, data.size());
    out += data;
    return out;
}

QJsonObject transcribeBody(const QByteArray& wav, const QString& language = QStringLiteral("en")) {
    // Base64 output is pure ASCII, so Latin-1 conversion loses nothing.
    return {{QStringLiteral("audio_base64"), QString::fromLatin1(wav.toBase64())},
            {QStringLiteral("language"), language}};
}

// What one /transcribe request may add to the service's peak memory (README, Limits): four times
// its body while the body is read, parsed and decoded into samples, and a little more.
qint64 requestBoundMiB(qsizetype bodyBytes) {
    // Whole MiB of the body are taken, rounding down, e.g. a 24.4 MiB body gives 4 * 24 + 16 = 112
    // MiB, and any body under 1 MiB gives 16.
    return 4 * (bodyBytes >> 20) + 16;
}

} // namespace

class TestServerTranscribe : public QObject {
    Q_OBJECT

private slots:
    // The fake must be listening before any test passes its baseUrl to the server.
    void initTestCase() { QVERIFY(m_fake.listen()); }

    // Each test gets a cleared fake, so recorded requests and canned replies from earlier tests
    // cannot leak in, and a server with the default engine.
    void init() {
        m_fake.reset();
        restart({});
    }

    // The client is dropped before the server stops; tests that stop the server themselves reset
    // m_server, so the check here is skipped for them.
    void cleanup() {
        m_client.reset();
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        m_server.reset();
    }

    // Each row gives the resampling options for the synthesised audio, the voice, and how many of
    // the sentence's words must come back.
    void pocketsphinxHearsSpokenWords_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("soxOptions");
        QTest::addColumn<bool>("flite");
        QTest::addColumn<int>("wordsNeeded");
        // flite here: espeak-ng's British voice says this sentence in a way the US model got right
        // only while the service's resampler dulled the highs (sox's own resampling loses it too).
        QTest::newRow("22050 Hz mono")
            << "please call me tomorrow morning" << QStringList{QStringLiteral("-r"), QStringLiteral("22050")}
            << true << 4;
        QTest::newRow("48 kHz mono as the desktop records")
            << "how are you today" << QStringList{QStringLiteral("-r"), QStringLiteral("48000")} << false
            << 2;
        QTest::newRow("44.1 kHz stereo") << "how are you today"
                                         << QStringList{QStringLiteral("-r"), QStringLiteral("44100"),
                                                        QStringLiteral("-c"), QStringLiteral("2")}
                                         << false << 2;
    }
    void pocketsphinxHearsSpokenWords() {
        QFETCH(QString, sentence);
        QFETCH(QStringList, soxOptions);
        QFETCH(bool, flite);
        QFETCH(int, wordsNeeded);
        // The voice is chosen per row because some sentences are only recognised from one of them.
        const QByteArray wav = speak(sentence, soxOptions, flite ? Voice::FliteSlt : Voice::Espeak);
        QVERIFY(wav.startsWith("RIFF"));
        const QStringList heard = heardIn(wav);
        // The offline model is not very accurate: ask for a few of the words, in any form.
        int matches = 0;
        // Matching is exact and case-sensitive against the service's words, e.g. "how are you
        // today" needs any 2 of its 4 words.
        for (const QString& word : sentence.split(QLatin1Char(' ')))
            matches += heard.contains(word) ? 1 : 0;
        QVERIFY2(matches >= wordsNeeded,
                 qPrintable(QStringLiteral("heard: \"%1\"").arg(heard.join(QLatin1Char(' ')))));
    }

    // Words of technical interviews that a general English model does not know. The synthesiser
    // is given a few of them spelt as they are said, since it reads them letter by letter or with
    // a guess of its own.
    void interviewWordsAreHeard_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("words");
        // Expected words are lowercase, and heardIn compares them exactly, so the service must
        // return these exact spellings whatever the synthesiser was given.
        QTest::newRow("idempotent") << "Is this request eye dem potent?"
                                    << QStringList{QStringLiteral("idempotent")};
        QTest::newRow("mutex, semaphore")
            << "Tell me about a mutex and a semaphore."
            << QStringList{QStringLiteral("mutex"), QStringLiteral("semaphore")};
        QTest::newRow("microservices, Kubernetes")
            << "We deploy our microservices on Koobernetties."
            << QStringList{QStringLiteral("microservices"), QStringLiteral("kubernetes")};
        QTest::newRow("OAuth") << "How does OAuth work?" << QStringList{QStringLiteral("oauth")};
        QTest::newRow("Terraform") << "We describe the servers in Terraform."
                                   << QStringList{QStringLiteral("terraform")};
        QTest::newRow("GraphQL") << "Would you choose Graph Q L or rest for this?"
                                 << QStringList{QStringLiteral("graphql")};
        QTest::newRow("PostgreSQL") << "We keep the orders in Post gress Q L."
                                    << QStringList{QStringLiteral("postgresql")};
    }
    void interviewWordsAreHeard() {
        QFETCH(QString, sentence);
        QFETCH(QStringList, words);
        // All rows use 48 kHz audio from the same voice, so only the vocabulary changes between
        // rows.
        const QByteArray wav =
            speak(sentence, {QStringLiteral("-r"), QStringLiteral("48000")}, Voice::FliteSlt);
        QVERIFY(wav.startsWith("RIFF"));
        const QStringList heard = heardIn(wav);
        for (const QString& word : words)
            QVERIFY2(heard.contains(word),
                     qPrintable(QStringLiteral("heard: \"%1\"").arg(heard.join(QLatin1Char(' ')))));
    }

    void longSpeechIsHeardToTheEnd() {
        // Longer than the pieces the service decodes at once: every piece is heard, in order.
        QString sentence = QStringLiteral("please call me tomorrow morning.");
        // Seventeen repeats of the middle sentence make the speech long enough to need several
        // pieces.
        for (int i = 0; i < 17; ++i)
            sentence += QStringLiteral(" the weather is nice and the sun is shining.");
        sentence += QStringLiteral(" how are you today");
        const QByteArray wav =
            speak(sentence, {QStringLiteral("-r"), QStringLiteral("48000")}, Voice::FliteSlt);
        // 44 header bytes plus 35 s of 16-bit mono at 48 kHz is 3,360,044 bytes, so this checks
        // the audio really is that long before relying on it.
        QVERIFY(wav.size() > 44 + 48000 * 2 * 35);
        // A 120 s timeout is passed because decoding this much speech takes far longer than the
        // usual requests.
        const HttpReply reply = m_client->send(
            "POST", QStringLiteral("/transcribe"),
            QJsonDocument(transcribeBody(wav)).toJson(QJsonDocument::Compact), m_token, 120000);
        QCOMPARE(reply.status, 200);
        const QString text = reply.json().value(QStringLiteral("text")).toString();
        QVERIFY2(text.startsWith(QStringLiteral("please call me tomorrow")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" today")), qPrintable(text));
        // At least 15 of the 17 repeats must be heard, allowing the model a few misses in the
        // middle.
        QVERIFY2(text.count(QStringLiteral("shining")) >= 15, qPrintable(text));
    }

    // The header claims 0 data bytes; the service must still answer 200 with an empty string.
    void emptyAudioGivesEmptyText() {
        const HttpReply reply = m_client->postJson(QStringLiteral("/transcribe"),
                                                   transcribeBody(makeWav(1, 1, 48000, 16, {})), m_token);
        QCOMPARE(reply.status, 200);
        // toString would also give an empty string for a missing key, so the type is checked
        // first.
        QVERIFY(reply.json().value(QStringLiteral("text")).isString());
        QCOMPARE(reply.json().value(QStringLiteral("text")).toString(), QString());
    }

    // 3200 zero bytes are 0.1 s of 16-bit silence at 16 kHz; asking for German with the default
    // engine must give 422.
    void pocketsphinxOnlyKnowsEnglish() {
        const HttpReply reply = m_client->postJson(
            QStringLiteral("/transcribe"),
            transcribeBody(makeWav(1, 1, 16000, 16, QByteArray(3200, '\0')), QStringLiteral("de")), m_token);
        QCOMPARE(reply.status, 422);
        QVERIFY(reply.detail().contains(QStringLiteral("English")));
    }

    void missingModelIsAnEngineFailure() {
        // Pointing the model at a path that does not exist makes the engine itself fail, which the
        // service reports as 502 rather than a client error.
        restart({{QStringLiteral("ZAZ_STT_MODEL"), QStringLiteral("/nonexistent/model")}});
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/transcribe"),
                               transcribeBody(makeWav(1, 1, 16000, 16, QByteArray(3200, '\1'))), m_token);
        QCOMPARE(reply.status, 502);
        QVERIFY(!reply.detail().isEmpty());
    }

    void openAiCompatibleEngine() {
        // Switches the engine to the OpenAI-compatible client aimed at the fake, with a model name
        // and key the test can look for afterwards.
        restart({{QStringLiteral("ZAZ_STT"), QStringLiteral("openai")},
                 {QStringLiteral("ZAZ_STT_URL"), m_fake.baseUrl()},
                 {QStringLiteral("ZAZ_STT_MODEL"), QStringLiteral("whisper-test")},
                 {QStringLiteral("ZAZ_STT_API_KEY"), QStringLiteral("stt-key-42")}});
        m_fake.setTranscription(QStringLiteral("Tell me about yourself."));
        // 48 kHz stereo goes out as 16 kHz mono.
        const HttpReply reply = m_client->postJson(
            QStringLiteral("/transcribe"),
            transcribeBody(makeWav(1, 2, 48000, 16, QByteArray(48000 * 4, '\2'))), m_token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Tell me about yourself."));

        // The recorded path carries a /v1 prefix ahead of the endpoint, and exactly one upstream
        // request is expected per transcription.
        const auto requests = m_fake.requests(QStringLiteral("/audio/transcriptions"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QStringLiteral("/v1/audio/transcriptions"));
        QCOMPARE(requests[0].headers.value("authorization"), QByteArray("Bearer stt-key-42"));
        QVERIFY(requests[0].headers.value("content-type").startsWith("multipart/form-data"));
        const QByteArray& body = requests[0].body;
        QVERIFY(body.contains("name=\"model\"\r\n\r\nwhisper-test"));
        QVERIFY(body.contains("name=\"language\"\r\n\r\nen"));
        QVERIFY(body.contains("filename=\"audio.wav\""));
        // The WAV sits after multipart headers, so it can never start at offset 0.
        const int riff = body.indexOf("RIFF");
        QVERIFY(riff > 0);
        const QByteArray header = body.mid(riff, 44);
        // In the 44-byte header, channels sit at offset 22, sample rate at 24 and data size at 40;
        // 16000 * 2 data bytes is still one second, so conversion kept the duration.
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 22), quint16(1));     // mono
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 24), quint32(16000)); // 16 kHz
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), quint32(16000 * 2));

        // The server is stopped here so its log is complete; resetting it afterwards makes cleanup
        // skip a second stop.
        QCOMPARE(m_server->stop(), 0);
        QVERIFY(!m_server->log().contains("stt-key-42"));
        m_server.reset();
    }

    void openAiEngineFailureIs502() {
        restart({{QStringLiteral("ZAZ_STT"), QStringLiteral("openai")},
                 {QStringLiteral("ZAZ_STT_URL"), m_fake.baseUrl()}});
        // The fake answers every request with this upstream error, whose status must surface in
        // the detail.
        m_fake.setErrorReply(500, "{\"error\":{\"message\":\"boom\"}}");
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/transcribe"),
                               transcribeBody(makeWav(1, 1, 16000, 16, QByteArray(3200, '\1'))), m_token);
        QCOMPARE(reply.status, 502);
        QVERIFY(reply.detail().contains(QStringLiteral("500")));
    }

    // Rows split into 400 for bodies that are not valid JSON, not valid base64 or not accepted
    // audio, and 422 for JSON whose fields are missing or of the wrong type.
    void badAudio_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const auto withAudio = [](const QByteArray& bytes) {
            return QJsonDocument(transcribeBody(bytes)).toJson(QJsonDocument::Compact);
        };
        const QByteArray pcm(3200, '\1');
        QTest::newRow("not base64") << QByteArray(
                                           "{\"audio_base64\":\"%%% not base64 %%%\",\"language\":\"en\"}")
                                    << 400;
        // A line break inside the base64 text is refused, not skipped over.
        QTest::newRow("base64 with line breaks")
            << QByteArray("{\"audio_base64\":\"UklG\\nRg==\",\"language\":\"en\"}") << 400;
        QTest::newRow("not a wav") << withAudio("hello, this is text") << 400;
        // A RIFF container whose form type is not WAVE is refused.
        QTest::newRow("riff but not wave") << withAudio(QByteArrayLiteral("RIFF\x10\0\0\0AVI LIST")) << 400;
        QTest::newRow("header only") << withAudio(QByteArrayLiteral("RIFF\x04\0\0\0WAVE")) << 400;
        // Together with the next rows, these show that 8-bit samples, float format 3, three
        // channels and a zero rate are all refused with 400.
        QTest::newRow("8-bit samples") << withAudio(makeWav(1, 1, 16000, 8, pcm)) << 400;
        QTest::newRow("float samples") << withAudio(makeWav(3, 1, 16000, 32, pcm)) << 400;
        QTest::newRow("three channels") << withAudio(makeWav(1, 3, 16000, 16, pcm)) << 400;
        QTest::newRow("zero rate") << withAudio(makeWav(1, 1, 0, 16, pcm)) << 400;
        QTest::newRow("missing audio") << QByteArray("{\"language\":\"en\"}") << 422;
        QTest::newRow("audio as number") << QByteArray("{\"audio_base64\":12,\"language\":\"en\"}") << 422;
        QTest::newRow("language as list")
            << QByteArray("{\"audio_base64\":\"UklGRg==\",\"language\":[\"en\"]}") << 422;
        // Truncated JSON and an empty body are parse errors, so 400 rather than 422.
        QTest::newRow("malformed json") << QByteArray("{\"audio_base64\":") << 400;
        QTest::newRow("empty body") << QByteArray() << 400;
    }
    void badAudio() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const HttpReply reply = m_client->post(QStringLiteral("/transcribe"), body, m_token);
        QCOMPARE(reply.status, status);
        // Each error reply, of either status, must carry a detail explaining it.
        QVERIFY(!reply.detail().isEmpty());
    }

    void truncatedWavKeepsWhatArrived() {
        // 32000 data bytes are one second at 16 kHz; removing 16001 bytes leaves 15999, so the
        // header overstates the data and the last sample is cut in half.
        QByteArray wav = makeWav(1, 1, 16000, 16, QByteArray(32000, '\0'));
        wav.chop(16001); // the data chunk claims more than there is, and ends mid-sample
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/transcribe"), transcribeBody(wav), m_token);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().value(QStringLiteral("text")).isString());
    }

    // 25 MiB of base64 characters plus the JSON around them is just over the limit; the health
    // check then shows the server survived the refusal.
    void bodyOver25MiBIsRefused() {
        QByteArray body = "{\"audio_base64\":\"";
        body += QByteArray(25 * 1024 * 1024, 'A');
        body += "\",\"language\":\"en\"}";
        const HttpReply reply = m_client->post(QStringLiteral("/transcribe"), body, m_token);
        QCOMPARE(reply.status, 413);
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
    }

    // Odd rates and lengths are answered at once, and what one request costs does not grow with
    // the duration its header claims. Silence keeps the accepted rows quick to decode.
    void oddAudioCostsBoundedMemory_data() {
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("status");
        // The rows put the accepted rate range at 8000 to 192000 Hz inclusive, with 7999 and
        // 192001 refused.
        QTest::newRow("1 Hz") << 1u << quint16(1) << qint64(100) << 400;
        QTest::newRow("7999 Hz") << 7999u << quint16(1) << qint64(7999) << 400;
        QTest::newRow("8 kHz") << 8000u << quint16(1) << qint64(8000) << 200;
        QTest::newRow("192 kHz") << 192000u << quint16(1) << qint64(192000) << 200;
        QTest::newRow("192001 Hz") << 192001u << quint16(1) << qint64(192001) << 400;
        // 7,200,000 frames of 2 bytes are 14.4 MB of samples, about 19.2 MB once base64-encoded,
        // yet the 1 kHz rate alone gets it refused.
        QTest::newRow("2 h at 1 kHz, a 19 MB request") << 1000u << quint16(1) << qint64(7200) * 1000 << 400;
        // Eleven minutes at 8 kHz is a smaller body than the 10-minute 16 kHz row, yet it gets
        // 413, so this limit is on the audio's length and not only on bytes.
        QTest::newRow("11 min at 8 kHz") << 8000u << quint16(1) << qint64(660) * 8000 << 413;
        // This row and the next two each carry 19.2 MB of samples, about 24.4 MiB as base64, just
        // under the body limit.
        QTest::newRow("10 min at 16 kHz") << 16000u << quint16(1) << qint64(600) * 16000 << 200;
        QTest::newRow("100 s at 48 kHz stereo") << 48000u << quint16(2) << qint64(100) * 48000 << 200;
        QTest::newRow("50 s at 192 kHz") << 192000u << quint16(1) << qint64(50) * 192000 << 200;
    }
    void oddAudioCostsBoundedMemory() {
        QFETCH(quint32, rate);
        QFETCH(quint16, channels);
        QFETCH(qint64, frames);
        QFETCH(int, status);
        // The decoder is made by a first request, so what follows measures the request alone.
        QCOMPARE(m_client
                     ->postJson(QStringLiteral("/transcribe"),
                                transcribeBody(makeWav(1, 1, 16000, 16, QByteArray(32000, '\0'))), m_token)
                     .status,
                 200);
        // VmHWM is the process's peak resident memory, so its rise past this point is the most the
        // next request added.
        const qint64 before = m_server->memoryKiB(QStringLiteral("VmHWM"));
        const QByteArray body =
            QJsonDocument(
                transcribeBody(makeWav(1, channels, rate, 16, QByteArray(frames * channels * 2, '\0'))))
                .toJson(QJsonDocument::Compact);
        const HttpReply reply = m_client->post(QStringLiteral("/transcribe"), body, m_token);
        QCOMPARE(reply.status, status);
        // Refused rows must also answer with a body, and the health check shows the server
        // survived them.
        QVERIFY(!reply.body.isEmpty());
        QCOMPARE(m_client->get(QStringLiteral("/health")).status, 200);
        const qint64 grownMiB = (m_server->memoryKiB(QStringLiteral("VmHWM")) - before) / 1024;
        qInfo("%lld MiB request, peak memory grew by %lld MiB", static_cast<long long>(body.size() >> 20),
              static_cast<long long>(grownMiB));
        // A 24.4 MiB body may add at most 112 MiB to the peak.
        QVERIFY2(grownMiB <= requestBoundMiB(body.size()),
                 qPrintable(QStringLiteral("grew by %1 MiB").arg(grownMiB)));
    }

    void concurrentRequestsCostBoundedMemory() {
        // Four of the largest requests at once, twice as many as there are decoders.
        const QByteArray body =
            QJsonDocument(transcribeBody(makeWav(1, 1, 16000, 16, QByteArray(600 * 16000 * 2, '\0'))))
                .toJson(QJsonDocument::Compact);
        QNetworkAccessManager network;
        // Raw network requests are used so all four are in flight at once; qWaitFor runs the event
        // loop until every reply finishes or 120 s pass.
        const auto sendFour = [&] {
            QList<QNetworkReply*> replies;
            for (int i = 0; i < 4; ++i) {
                QNetworkRequest request(QUrl(m_server->baseUrl() + QStringLiteral("/transcribe")));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
                replies.append(network.post(request, body));
            }
            const bool finished = QTest::qWaitFor(
                [&] {
                    return std::all_of(replies.begin(), replies.end(),
                                       [](auto* r) { return r->isFinished(); });
                },
                120000);
            int answered = 0;
            for (QNetworkReply* reply : replies) {
                // Replies are scheduled for deletion whatever their status, and the round succeeds
                // only if all finished and all four answered 200.
                answered += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? 1 : 0;
                reply->deleteLater();
            }
            return finished && answered == 4;
        };
        // The first round makes both decoders, so the second measures the requests alone.
        QVERIFY(sendFour());
        // Resetting the peak to current usage makes the later VmHWM reading reflect only the
        // second round, measured against this VmRSS baseline.
        QVERIFY(m_server->resetPeakMemory());
        const qint64 before = m_server->memoryKiB(QStringLiteral("VmRSS"));
        QVERIFY(sendFour());
        const qint64 grownMiB = (m_server->memoryKiB(QStringLiteral("VmHWM")) - before) / 1024;
        qInfo("four %lld MiB requests at once, peak memory grew by %lld MiB",
              static_cast<long long>(body.size() >> 20), static_cast<long long>(grownMiB));
        // Four such bodies of about 24.4 MiB may add up to 4 * 112 = 448 MiB together.
        QVERIFY2(grownMiB <= 4 * requestBoundMiB(body.size()),
                 qPrintable(QStringLiteral("grew by %1 MiB").arg(grownMiB)));
        // and once they are answered, their memory is given back.
        const qint64 keptMiB = (m_server->memoryKiB(QStringLiteral("VmRSS")) - before) / 1024;
        // Current resident memory may stay at most 16 MiB above the baseline once all four are
        // answered.
        QVERIFY2(keptMiB <= 16, qPrintable(QStringLiteral("still holds %1 MiB more").arg(keptMiB)));
    }

    // No token is passed, so the request must be refused with 401 before any audio is looked at.
    void transcribeNeedsAToken() {
        const HttpReply reply = m_client->postJson(
            QStringLiteral("/transcribe"), transcribeBody(makeWav(1, 1, 16000, 16, QByteArray(320, '\0'))));
        QCOMPARE(reply.status, 401);
        QVERIFY(!reply.detail().isEmpty());
    }

private:
    // The words the service heard in `wav`; none, with a warning, when it did not answer 200.
    QStringList heardIn(const QByteArray& wav) {
        const HttpReply reply =
            m_client->postJson(QStringLiteral("/transcribe"), transcribeBody(wav), m_token);
        if (reply.status != 200) {
            qWarning() << "/transcribe answered" << reply.status << reply.body;
            return {};
        }
        // Empty pieces are skipped so doubled spaces give no empty words, but punctuation stays
        // attached to its word and then fails exact matches.
        return reply.json()
            .value(QStringLiteral("text"))
            .toString()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // Stopping the previous server first, with its exit code checked, means only one server runs
    // at a time and every test gets a fresh token.
    void restart(const EnvList& env) {
        cleanup();
        m_server = startServer({}, env);
        QVERIFY(m_server);
        m_client = std::make_unique<ServerClient>(m_server->baseUrl());
        m_token = signup(*m_client).accessToken;
        QVERIFY(!m_token.isEmpty());
    }

    // The fake lives for the whole test case: it listens once in initTestCase and is cleared
    // before each test.
    FakeModelServer m_fake;
    // Null after a test stops and resets the server itself, which is what cleanup checks for.
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<ServerClient> m_client;
    QString m_token;
};

ZAZ_TEST_MAIN(TestServerTranscribe)
#include "TestServerTranscribe.moc"
