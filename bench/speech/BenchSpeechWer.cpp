// Word error rate of the service's offline recognition on interview questions. Each question of
// bench/speech/questions is spoken by espeak-ng and by flite's slt, rms and awb voices, turned into
// what the desktop program sends (16-bit mono WAV at 48 kHz, by sox) and posted to a real
// zazizeru-server's /transcribe, one request at a time. The held-out questions were kept out of
// everything the interview vocabulary and language model were made from, and out of the tuning
// of the decoder, and are reported apart.
// With --routes file,streamed (the default) each utterance is also streamed to /transcribe/stream
// in 20 ms pieces, as the desktop program sends it while the question is spoken, and both routes'
// word error rates are reported side by side.
// Real-time factor (of the whole-file route): the service's CPU time (user + system, from /proc) over the
// seconds of audio, so it stands for one core whatever else the machine is doing; the wall-clock one beside
// it. Usage: bench_speech_wer [--server PATH] [--voices espeak-ng,slt,rms,awb] [--sets interview,heldout]
//                         [--questions N] [--routes file,streamed] [--audio-dir DIR] [--details FILE]
//                         [--benchmark_format=json]
// --audio-dir keeps the spoken questions between runs; --details writes one line per utterance.
// A few technical terms are handed to the synthesisers as people say them (asSaid below).

#include "bench/support/BenchReport.h"
#include "bench/support/ProcessCpu.h"
#include "tests/server/ServerClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/IsolatedHome.h"
#include "tests/support/TranscriptScore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>
#include <cstdio>
#include <map>
#include <unistd.h>

using zaz::bench::cpuSeconds;
using zaz::test::HttpReply;
using zaz::test::ServerClient;
using zaz::test::ServerProcess;
using zaz::test::spokenWords;
using zaz::test::WordErrors;

namespace {

constexpr int kRate = 48000; // what the desktop program records and sends

struct Voice {
    QString name;
    QString program;
    QStringList arguments; // %1 the text, %2 the output file
};

const QList<Voice>& allVoices() {
    static const QList<Voice> voices{
        {QStringLiteral("espeak-ng"),
         QStringLiteral("espeak-ng"),
         {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), QStringLiteral("%2"),
          QStringLiteral("%1")}},
        {QStringLiteral("slt"),
         QStringLiteral("flite"),
         {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), QStringLiteral("%1"),
          QStringLiteral("-o"), QStringLiteral("%2")}},
        {QStringLiteral("rms"),
         QStringLiteral("flite"),
         {QStringLiteral("-voice"), QStringLiteral("rms"), QStringLiteral("-t"), QStringLiteral("%1"),
          QStringLiteral("-o"), QStringLiteral("%2")}},
        {QStringLiteral("awb"),
         QStringLiteral("flite"),
         {QStringLiteral("-voice"), QStringLiteral("awb"), QStringLiteral("-t"), QStringLiteral("%1"),
          QStringLiteral("-o"), QStringLiteral("%2")}},
    };
    return voices;
}

// How a few written terms are said. The synthesisers read them letter by letter where people say
// a word ("PostgreSQL", "GraphQL", "JSON"), or as a word where people spell them ("API", "URL",
// "AWS"), or with a guess ("Kubernetes", "Git"). Only the synthesiser is given these; the text the
// transcription is scored against stays the written question.
QString asSaid(QString text) {
    static const QList<QPair<QRegularExpression, QString>> terms{
        {QRegularExpression(QStringLiteral("\\bAPI\\b")), QStringLiteral("A.P.I.")},
        {QRegularExpression(QStringLiteral("\\bURL\\b")), QStringLiteral("U.R.L.")},
        {QRegularExpression(QStringLiteral("\\bAWS\\b")), QStringLiteral("A.W.S.")},
        {QRegularExpression(QStringLiteral("\\bRAII\\b")), QStringLiteral("R.A.I.I.")},
        {QRegularExpression(QStringLiteral("\\bCI/CD\\b")), QStringLiteral("C.I. C.D.")},
        {QRegularExpression(QStringLiteral("\\bJSON\\b")), QStringLiteral("Jason")},
        {QRegularExpression(QStringLiteral("\\bPostgreSQL\\b")), QStringLiteral("Post gress Q L")},
        {QRegularExpression(QStringLiteral("\\bGraphQL\\b")), QStringLiteral("Graph Q L")},
        {QRegularExpression(QStringLiteral("\\bNoSQL\\b")), QStringLiteral("No S.Q.L.")},
        {QRegularExpression(QStringLiteral("\\bNode\\.js\\b")), QStringLiteral("Node J.S.")},
        {QRegularExpression(QStringLiteral("\\buseEffect\\b")), QStringLiteral("use effect")},
        {QRegularExpression(QStringLiteral("\\bRESTful\\b")), QStringLiteral("restful")},
        {QRegularExpression(QStringLiteral("\\bKubernetes\\b")), QStringLiteral("Koobernetties")},
        {QRegularExpression(QStringLiteral("\\bGit\\b")), QStringLiteral("Ghit")},
    };
    for (const auto& [written, said] : terms)
        text.replace(written, said);
    return text;
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The question spoken by `voice` as a 48 kHz mono 16-bit WAV, made once into `folder`.
QByteArray spokenWav(const Voice& voice, const QString& question, const QString& folder) {
    const QString said = asSaid(question);
    const QString key =
        voice.name + QLatin1Char('-') +
        QString::fromLatin1(
            QCryptographicHash::hash(said.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QString path = QDir(folder).filePath(key + QStringLiteral(".wav"));
    if (!QFile::exists(path)) {
        const QString native = QDir(folder).filePath(key + QStringLiteral(".native.wav"));
        QStringList arguments;
        for (const QString& argument : voice.arguments)
            arguments.append(argument == QLatin1String("%1")   ? said
                             : argument == QLatin1String("%2") ? native
                                                               : argument);
        if (!run(voice.program, arguments) ||
            !run(QStringLiteral("sox"),
                 {native, QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path}))
            return {};
        QFile::remove(native);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double seconds(const QByteArray& wav) {
    return wav.size() > 44 ? double(qFromLittleEndian<quint32>(wav.constData() + 40)) / (2.0 * kRate) : 0.0;
}

QStringList questions(const QString& set) {
    QFile file(QStringLiteral(ZAZ_QUESTIONS_DIR "/%1.txt").arg(set));
    QStringList out;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                out.append(line.trimmed());
    }
    return out;
}

QStringList listOption(const QStringList& arguments, const QString& name, const QStringList& fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size()
               ? arguments[at + 1].split(QLatin1Char(','), Qt::SkipEmptyParts)
               : fallback;
}

QString textOption(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

} // namespace

int main(int argc, char** argv) {
    zaz::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool json = zaz::bench::jsonRequested(args);
    FILE* const text = json ? stderr : stdout;
    const QStringList voiceNames = listOption(
        args, QStringLiteral("--voices"),
        {QStringLiteral("espeak-ng"), QStringLiteral("slt"), QStringLiteral("rms"), QStringLiteral("awb")});
    const QStringList sets = listOption(args, QStringLiteral("--sets"),
                                        {QStringLiteral("interview"), QStringLiteral("interview-heldout")});
    const int limit = zaz::bench::intOption(args, QStringLiteral("--questions"), 0);
    QTemporaryDir temporaryAudio;
    QString audioDir = textOption(args, QStringLiteral("--audio-dir"));
    if (audioDir.isEmpty())
        audioDir = temporaryAudio.path();
    QDir().mkpath(audioDir);
    QFile details(textOption(args, QStringLiteral("--details")));
    if (!details.fileName().isEmpty() && !details.open(QIODevice::WriteOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(details.fileName()));
        return 1;
    }
    QTextStream detailLines(&details);

    QString program = textOption(args, QStringLiteral("--server"));
    ServerProcess server{program.isEmpty() ? QStringLiteral(ZAZ_SERVER_BINARY) : program};
    // A whole run takes longer than an access token lives.
    server.setArguments({QStringLiteral("--access-ttl"), QStringLiteral("86400")});
    if (!server.start()) {
        std::fprintf(stderr, "zazizeru-server did not start:\n%s\n", server.log().constData());
        return 1;
    }
    ServerClient client(server.baseUrl());
    const QString token = zaz::test::signup(client).accessToken;
    if (token.isEmpty()) {
        std::fprintf(stderr, "signup failed\n");
        return 1;
    }
    const auto transcribe = [&](const QByteArray& wav) {
        return client.send(
            "POST", QStringLiteral("/transcribe"),
            QJsonDocument(QJsonObject{{QStringLiteral("audio_base64"), QString::fromLatin1(wav.toBase64())},
                                      {QStringLiteral("language"), QStringLiteral("en")}})
                .toJson(QJsonDocument::Compact),
            token, 300000);
    };
    // The samples after the canonical 44-byte header, 20 ms at a time, then the end of the stream.
    const auto transcribeStreamed = [&](const QByteArray& wav) {
        const HttpReply opened = client.send(
            "POST", QStringLiteral("/transcribe/stream"),
            QJsonDocument(QJsonObject{{QStringLiteral("sample_rate"), kRate}}).toJson(QJsonDocument::Compact),
            token);
        if (opened.status != 200)
            return opened;
        const QString id = opened.json().value(QStringLiteral("stream_id")).toString();
        const QByteArray pcm = wav.mid(44);
        const qsizetype pieceBytes = kRate / 50 * 2;
        const auto path = [&id](const char* what, qsizetype byteOffset) {
            return QStringLiteral("/transcribe/stream/%1/%2?offset=%3")
                .arg(id, QLatin1String(what))
                .arg(byteOffset / 2);
        };
        for (qsizetype at = 0; at < pcm.size(); at += pieceBytes) {
            const HttpReply piece = client.send("POST", path("audio", at), pcm.mid(at, pieceBytes), token);
            if (piece.status != 200)
                return piece;
        }
        return client.send("POST", path("end", pcm.size()), QByteArray(""), token, 300000);
    };
    const QStringList routes =
        listOption(args, QStringLiteral("--routes"), {QStringLiteral("file"), QStringLiteral("streamed")});

    // The first request makes the decoder; that is start-up, not recognition.
    if (transcribe(spokenWav(allVoices().first(), QStringLiteral("hello"), audioDir)).status != 200) {
        std::fprintf(stderr, "the warm-up transcription failed:\n%s\n", server.log().constData());
        return 1;
    }

    QJsonArray results;
    double audioTotal = 0, cpuTotal = 0, wallTotal = 0;
    int failures = 0;
    for (const QString& set : sets) {
        QStringList said = questions(set);
        if (said.isEmpty()) {
            std::fprintf(stderr, "no questions in set %s\n", qPrintable(set));
            return 1;
        }
        if (limit > 0 && said.size() > limit)
            said = said.mid(0, limit);
        std::map<QString, WordErrors> setErrors;
        for (const Voice& voice : allVoices()) {
            if (!voiceNames.contains(voice.name))
                continue;
            std::map<QString, WordErrors> errors;
            for (qsizetype i = 0; i < said.size(); ++i) {
                const QByteArray wav = spokenWav(voice, said[i], audioDir);
                if (wav.isEmpty()) {
                    std::fprintf(stderr, "%s could not speak \"%s\"\n", qPrintable(voice.name),
                                 qPrintable(said[i]));
                    return 1;
                }
                for (const QString& route : routes) {
                    const bool streamed = route == QLatin1String("streamed");
                    const double cpuBefore = cpuSeconds(server.process().processId());
                    QElapsedTimer wall;
                    wall.start();
                    const HttpReply reply = streamed ? transcribeStreamed(wav) : transcribe(wav);
                    if (!streamed) {
                        wallTotal += wall.nsecsElapsed() / 1e9;
                        cpuTotal += cpuSeconds(server.process().processId()) - cpuBefore;
                        audioTotal += seconds(wav);
                    }
                    const QString heard = reply.json().value(QStringLiteral("text")).toString();
                    if (reply.status != 200) {
                        ++failures;
                        std::fprintf(stderr, "%s: HTTP %d for \"%s\": %s\n", qPrintable(route), reply.status,
                                     qPrintable(said[i]), reply.body.constData());
                    }
                    const WordErrors one = zaz::test::wordErrors(spokenWords(said[i]), spokenWords(heard));
                    errors[route] += one;
                    if (details.isOpen())
                        detailLines << set << '\t' << voice.name << '\t' << route << '\t' << one.edits << '\t'
                                    << one.words << '\t' << spokenWords(said[i]).join(QLatin1Char(' '))
                                    << '\t' << spokenWords(heard).join(QLatin1Char(' ')) << '\n';
                }
            }
            for (const QString& route : routes) {
                const WordErrors& routeErrors = errors[route];
                setErrors[route] += routeErrors;
                std::fprintf(text, "%-18s %-10s %-9s WER %5.1f %%  (%d edits in %d words, %lld questions)\n",
                             qPrintable(set), qPrintable(voice.name), qPrintable(route),
                             100 * routeErrors.rate(), routeErrors.edits, routeErrors.words,
                             static_cast<long long>(said.size()));
                // The whole-file route keeps the names results had before streaming existed.
                const QString name = route == QLatin1String("file")
                                         ? QStringLiteral("speech_wer/%1/%2").arg(set, voice.name)
                                         : QStringLiteral("speech_wer/%1/%2/%3").arg(set, voice.name, route);
                results.append(QJsonObject{{QStringLiteral("name"), name},
                                           {QStringLiteral("value"), 100 * routeErrors.rate()},
                                           {QStringLiteral("unit"), QStringLiteral("%")},
                                           {QStringLiteral("words"), routeErrors.words},
                                           {QStringLiteral("edits"), routeErrors.edits}});
            }
        }
        for (const QString& route : routes)
            std::fprintf(text, "%-18s %-10s %-9s WER %5.1f %%\n", qPrintable(set), "all", qPrintable(route),
                         100 * setErrors[route].rate());
    }
    const double cpuFactor = audioTotal > 0 ? cpuTotal / audioTotal : 0;
    const double wallFactor = audioTotal > 0 ? wallTotal / audioTotal : 0;
    std::fprintf(
        text,
        "real-time factor: %.3f CPU (%.0f s of CPU for %.0f s of audio), %.3f wall; %d failed requests\n",
        cpuFactor, cpuTotal, audioTotal, wallFactor, failures);
    results.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("speech_wer/real_time_factor_cpu")},
                               {QStringLiteral("value"), cpuFactor},
                               {QStringLiteral("unit"), QStringLiteral("x")},
                               {QStringLiteral("audio_seconds"), audioTotal}});
    results.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("speech_wer/real_time_factor_wall")},
                               {QStringLiteral("value"), wallFactor},
                               {QStringLiteral("unit"), QStringLiteral("x")}});
    if (json)
        zaz::bench::printJson(results, QJsonObject{{QStringLiteral("failed_requests"), failures}});
    server.stop();
    return failures == 0 ? 0 : 1;
}
