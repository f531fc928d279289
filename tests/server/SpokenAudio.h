#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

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

} // namespace zaz::test
