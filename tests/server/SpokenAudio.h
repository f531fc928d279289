#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

// Speech made on the spot for tests that post audio to the service; the including target defines
// ZAZ_ESPEAK, ZAZ_FLITE and ZAZ_SOX.
namespace zaz::test {

enum class Voice { Espeak, FliteSlt };

// Speaks `sentence` with espeak-ng or with flite's most natural voice and converts it with sox;
// empty on failure.
inline QByteArray speak(const QString& sentence, const QStringList& soxOutputOptions,
                        Voice voice = Voice::Espeak) {
    QTemporaryDir dir;
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const bool said =
        voice == Voice::Espeak
            ? QProcess::execute(QStringLiteral(ZAZ_ESPEAK), {QStringLiteral("-w"), spoken, sentence}) == 0
            : QProcess::execute(QStringLiteral(ZAZ_FLITE),
                                {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"),
                                 sentence, QStringLiteral("-o"), spoken}) == 0;
    if (!said)
        return {};
    QString path = spoken;
    if (!soxOutputOptions.isEmpty()) {
        path = dir.filePath(QStringLiteral("converted.wav"));
        // Without sox's random dither the same sentence is the same samples every run.
        if (QProcess::execute(QStringLiteral(ZAZ_SOX), QStringList{QStringLiteral("-D"), spoken} +
                                                           soxOutputOptions + QStringList{path}) != 0)
            return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The samples of a WAV file as sox writes it: 16-bit mono after the "data" chunk header.
inline QByteArray pcmOf(const QByteArray& wav) {
    const qsizetype data = wav.indexOf("data");
    if (data < 0)
        return {};
    const quint32 size = qFromLittleEndian<quint32>(wav.constData() + data + 4);
    return wav.mid(data + 8, size);
}

// The path of a request to streaming transcription `id`: "audio" or "end".
inline QString streamPath(const char* what, const QString& id, qint64 offset) {
    return QStringLiteral("/transcribe/stream/%1/%2?offset=%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(id)), QLatin1String(what))
        .arg(offset);
}

} // namespace zaz::test
