#include "tests/server/ServerFixture.h"
#include "tests/server/SpokenAudio.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/TranscriptScore.h"

#include <QTest>
#include <QtEndian>

using namespace zaz::test;

namespace {

constexpr int kRate = 48000;
constexpr qsizetype kPieceBytes = kRate / 50 * 2; // 20 ms, as the desktop program captures it

double errorRate(const QString& said, const QString& heard) {
    return wordErrors(spokenWords(said), spokenWords(heard)).rate();
}

} // namespace

class TestServerTranscribeStream : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fake.listen()); }

    void init() {
        m_fake.reset();
        QVERIFY(m_service.start());
    }

    void cleanup() { QVERIFY(m_service.stop()); }

    // Speech posted 20 ms at a time: each reply carries the words heard so far, and the final
    // text is at least as good as the whole file posted to /transcribe.
    void speechIsHeardWhileItArrives_data() {
        QTest::addColumn<QString>("sentence");
        // The desktop program sends the silence that settles the decoder when the speaker pauses.
        QTest::addColumn<bool>("pauseSilence");
        for (const bool pause : {false, true}) {
            const char* suffix = pause ? ", silence sent at the pause" : "";
            QTest::addRow("design%s", suffix)
                << QStringLiteral("how would you design a distributed cache") << pause;
            QTest::addRow("project%s", suffix)
                << QStringLiteral("tell me about a project you are proud of") << pause;
        }
    }

    void speechIsHeardWhileItArrives() {
        QFETCH(QString, sentence);
        QFETCH(bool, pauseSilence);
        const QByteArray wav = speak(sentence, {QStringLiteral("-r"), QString::number(kRate)});
        const QByteArray pcm = pcmOf(wav);
        QVERIFY(pcm.size() > kRate);

        const QString id = open();
        QVERIFY(!id.isEmpty());
        QStringList partials;
        for (qsizetype at = 0; at < pcm.size(); at += kPieceBytes) {
            const HttpReply reply = piece(id, at / 2, pcm.mid(at, kPieceBytes));
            QCOMPARE(reply.status, 200);
            QVERIFY(reply.json().value(QStringLiteral("partial")).isString());
            partials << reply.json().value(QStringLiteral("partial")).toString();
        }
        qsizetype sent = pcm.size();
        if (pauseSilence) {
            QCOMPARE(piece(id, sent / 2, QByteArray(kRate * 3 / 10 * 2, '\0')).status, 200);
            sent += kRate * 3 / 10 * 2;
        }
        const HttpReply end = finish(id, sent / 2);
        QCOMPARE(end.status, 200);
        const QString streamed = end.json().value(QStringLiteral("text")).toString();

        // Words show up before the end, and the first half of the pieces already heard some.
        QVERIFY2(!partials.at(partials.size() / 2).isEmpty(), qPrintable(partials.join(QLatin1Char('|'))));
        const HttpReply whole =
            m_service.client->postJson(QStringLiteral("/transcribe"),
                                       {{QStringLiteral("audio_base64"), QString::fromLatin1(wav.toBase64())},
                                        {QStringLiteral("language"), QStringLiteral("en")}},
                                       m_service.token);
        QCOMPARE(whole.status, 200);
        const QString oneShot = whole.json().value(QStringLiteral("text")).toString();
        // Which pooled decoder serves which request, and so its running feature mean, is not fixed:
        // the two texts have been seen to differ by one word either way.
        const double oneWord = 1.0 / sentence.split(QLatin1Char(' ')).size();
        QVERIFY2(errorRate(sentence, streamed) <= errorRate(sentence, oneShot) + oneWord,
                 qPrintable(QStringLiteral("streamed '%1', one file '%2'").arg(streamed, oneShot)));
        QVERIFY2(errorRate(sentence, streamed) < 0.5, qPrintable(streamed));

        // The stream is over: its id is no longer known.
        QCOMPARE(piece(id, pcm.size() / 2, pcm.left(kPieceBytes)).status, 404);
    }

    // A piece carries the offset of its first sample, so a lost or repeated piece is noticed and
    // the stream can go on once the right one comes.
    void piecesMustComeInOrder() {
        const QString id = open();
        QVERIFY(!id.isEmpty());
        const QByteArray quiet(kPieceBytes, '\0');
        QCOMPARE(piece(id, 0, quiet).status, 200);
        QCOMPARE(piece(id, 0, quiet).status, 409);
        QCOMPARE(piece(id, 2 * kPieceBytes / 2, quiet).status, 409);
        QCOMPARE(piece(id, kPieceBytes / 2, quiet.left(3)).status, 400);
        QCOMPARE(finish(id, 0).status, 409);
        QCOMPARE(piece(id, kPieceBytes / 2, quiet).status, 200);
        const HttpReply end = finish(id, kPieceBytes, quiet);
        QCOMPARE(end.status, 200);
        QVERIFY(end.json().value(QStringLiteral("text")).isString());

        // Without an offset a piece cannot be placed.
        const QString next = open();
        QCOMPARE(m_service.client
                     ->post(QStringLiteral("/transcribe/stream/%1/audio").arg(next), quiet, m_service.token)
                     .status,
                 400);
    }

    void streamBelongsToTheAccountThatOpenedIt() {
        const HttpReply opened = openReply(kRate);
        const QString id = opened.json().value(QStringLiteral("stream_id")).toString();
        QVERIFY(!id.isEmpty());
        // A balancer keeps the stream's later requests, which name it in their path, where it was
        // opened: the id comes back in a header too.
        QCOMPARE(opened.header("X-Stream-Id"), id.toLatin1());
        const Account other =
            signup(*m_service.client, QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        QVERIFY(!other.accessToken.isEmpty());
        const QByteArray quiet(kPieceBytes, '\0');

        QCOMPARE(piece(id, 0, quiet, other.accessToken).status, 404);
        QCOMPARE(finish(id, 0, {}, other.accessToken).status, 404);
        QCOMPARE(piece(id, 0, quiet, QString()).status, 401);
        QCOMPARE(m_service.client->postJson(QStringLiteral("/transcribe/stream"), {}).status, 401);
        QCOMPARE(piece(QStringLiteral("no-such-stream"), 0, quiet).status, 404);
        // The owner's stream went on untouched.
        QCOMPARE(piece(id, 0, quiet).status, 200);
        QCOMPARE(finish(id, kPieceBytes / 2).status, 200);
    }

    // A client that goes away mid-utterance leaves a stream nobody ends; after the idle timeout it
    // is closed and its decoder serves others again.
    void abandonedStreamGivesItsDecoderBack() {
        QVERIFY(m_service.stop());
        QVERIFY(m_service.start({QStringLiteral("--decoders"), QStringLiteral("1"),
                                 QStringLiteral("--stream-idle-timeout"), QStringLiteral("1")}));
        const QString abandoned = open();
        QVERIFY(!abandoned.isEmpty());
        const QByteArray quiet(kPieceBytes, '\0');
        QCOMPARE(piece(abandoned, 0, quiet).status, 200);

        // The one decoder is taken: another stream is refused at once rather than kept waiting.
        const HttpReply busy = openReply(kRate);
        QCOMPARE(busy.status, 503);

        // Asking for a new stream does not touch the old one, so it goes idle.
        HttpReply next;
        QTRY_VERIFY_WITH_TIMEOUT(next.status == 200 || (next = openReply(kRate)).status == 200, 15000);
        QCOMPARE(piece(abandoned, kPieceBytes / 2, quiet).status, 404);
        QCOMPARE(finish(next.json().value(QStringLiteral("stream_id")).toString(), 0, quiet).status, 200);
    }

    void openingIsChecked_data() {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("7999 Hz") << QJsonObject{{QStringLiteral("sample_rate"), 7999}} << 400;
        QTest::newRow("192001 Hz") << QJsonObject{{QStringLiteral("sample_rate"), 192001}} << 400;
        QTest::newRow("rate as text")
            << QJsonObject{{QStringLiteral("sample_rate"), QStringLiteral("48000")}} << 422;
        QTest::newRow("French") << QJsonObject{{QStringLiteral("language"), QStringLiteral("fr")}} << 422;
        QTest::newRow("8 kHz") << QJsonObject{{QStringLiteral("sample_rate"), 8000}} << 200;
        QTest::newRow("defaults") << QJsonObject{} << 200;
    }

    void openingIsChecked() {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const HttpReply reply =
            m_service.client->postJson(QStringLiteral("/transcribe/stream"), body, m_service.token);
        QCOMPARE(reply.status, status);
    }

    // With a speech service that takes whole files, the pieces are gathered and sent once, at
    // the end.
    void wholeFileEngineGetsTheUtteranceAtTheEnd() {
        restartWithFakeEngine();
        m_fake.setTranscription(QStringLiteral("Tell me about yourself."));
        const QString id = open();
        QVERIFY(!id.isEmpty());
        const QByteArray second(kRate * 2, '\x10');
        QCOMPARE(piece(id, 0, second.left(kRate)).status, 200);
        QCOMPARE(piece(id, kRate / 2, second.mid(kRate)).status, 200);
        QVERIFY(m_fake.requests(QStringLiteral("/audio/transcriptions")).isEmpty());

        const HttpReply end = finish(id, kRate);
        QCOMPARE(end.status, 200);
        QCOMPARE(end.json().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Tell me about yourself."));
        const auto uploads = m_fake.requests(QStringLiteral("/audio/transcriptions"));
        QCOMPARE(uploads.size(), 1);
        // One second at 16 kHz, 16-bit, in a WAV file inside the multipart body.
        QVERIFY(uploads.first().body.size() > 32000);
    }

    // Bounds of one stream and of one account. The whole-file engine keeps these quick: nothing
    // is decoded until the end.
    void streamIsBounded_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("fullPieces");
        // 1 MiB pieces: 10 minutes at 8 kHz is 9.2 of them; 25 MiB come before 10 minutes at 48 kHz.
        QTest::newRow("10 minutes") << 8000 << 9;
        QTest::newRow("25 MiB") << 48000 << 25;
    }

    void streamIsBounded() {
        QFETCH(int, rate);
        QFETCH(int, fullPieces);
        restartWithFakeEngine();
        const HttpReply opened = openReply(rate);
        QCOMPARE(opened.status, 200);
        const QString id = opened.json().value(QStringLiteral("stream_id")).toString();
        const QByteArray mebibyte(1024 * 1024, '\0');
        qint64 offset = 0;
        for (int i = 0; i < fullPieces; ++i, offset += mebibyte.size() / 2)
            QCOMPARE(piece(id, offset, mebibyte).status, 200);
        QCOMPARE(piece(id, offset, mebibyte).status, 413);
        // The stream is closed, not left holding what it gathered.
        QCOMPARE(piece(id, offset, mebibyte.left(2)).status, 404);
        // A piece larger than 1 MiB is refused by the transport before any of it is kept.
        const QString other = open();
        QCOMPARE(piece(other, 0, mebibyte + QByteArray(2, '\0')).status, 413);
    }

    void openStreamsPerAccountAreCapped() {
        restartWithFakeEngine();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!open().isEmpty());
        QCOMPARE(openReply(kRate).status, 429);
        const Account other =
            signup(*m_service.client, QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        QCOMPARE(
            m_service.client->postJson(QStringLiteral("/transcribe/stream"), {}, other.accessToken).status,
            200);
    }

private:
    void restartWithFakeEngine() {
        QVERIFY(m_service.stop());
        QVERIFY(m_service.start({}, {{QStringLiteral("ZAZ_STT"), QStringLiteral("openai")},
                                     {QStringLiteral("ZAZ_STT_URL"), m_fake.baseUrl()}}));
    }

    HttpReply openReply(int rate) {
        return m_service.client->postJson(QStringLiteral("/transcribe/stream"),
                                          {{QStringLiteral("sample_rate"), rate}}, m_service.token);
    }

    QString open() { return openReply(kRate).json().value(QStringLiteral("stream_id")).toString(); }

    HttpReply piece(const QString& id, qint64 offset, const QByteArray& pcm) {
        return piece(id, offset, pcm, m_service.token);
    }

    HttpReply piece(const QString& id, qint64 offset, const QByteArray& pcm, const QString& token) {
        return m_service.client->post(streamPath("audio", id, offset), pcm, token);
    }

    HttpReply finish(const QString& id, qint64 offset, const QByteArray& pcm = {}) {
        return finish(id, offset, pcm, m_service.token);
    }

    HttpReply finish(const QString& id, qint64 offset, const QByteArray& pcm, const QString& token) {
        return m_service.client->post(streamPath("end", id, offset), pcm, token);
    }

    FakeModelServer m_fake;
    SignedInService m_service;
};

ZAZ_TEST_MAIN(TestServerTranscribeStream)
#include "TestServerTranscribeStream.moc"
