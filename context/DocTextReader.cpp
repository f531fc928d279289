#include "context/DocTextReader.h"

#include "context/ResumeTextSink.h"

#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString locateProgram(const QString& program) {
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end).trimmed();
}

} // namespace

QCoro::Task<ResumeReadResult> DocTextReader::read(QString path, QString program,
                                                  std::chrono::milliseconds timeout, qsizetype maxTextLength,
                                                  CancelToken cancel) {
    ResumeTextSink sink(maxTextLength, cancel);
    const QString executable = locateProgram(program);
    if (executable.isEmpty())
        co_return ResumeReadResult::failure(
            QStringLiteral("the DOC converter \"%1\" is not installed").arg(program));

    // An absolute path never starts with "-", so the converter cannot take the file for an option.
    const QString file = QFileInfo(path).absoluteFilePath();
    // "-w 0" keeps each paragraph on one line; the UTF-8 map keeps every character.
    const QStringList arguments{QStringLiteral("-m"), QStringLiteral("UTF-8.txt"), QStringLiteral("-w"),
                                QStringLiteral("0"), file};

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // A cancel ends the converter, and the waits below return at once. The connection ends with
    // the process.
    cancel.onCancel(&process, [&process] { process.kill(); });
    if (cancel.isCancelled())
        co_return sink.finish();
    // Starting is timed on its own: a busy machine may take a moment to launch the program, and
    // that must not eat into the converter's own time limit.
    QCoro::Task<bool> starting =
        qCoro(process).start(executable, arguments, QIODevice::ReadOnly, std::chrono::seconds(10));
    const bool started = co_await std::move(starting);
    if (!started) {
        const QString reason = process.errorString();
        process.kill();
        co_return ResumeReadResult::failure(QStringLiteral("the DOC converter could not be started: ") +
                                            reason);
    }

    if (cancel.isCancelled())
        process.kill(); // cancelled while it was starting
    QCoro::Task<bool> running = qCoro(process).waitForFinished(timeout);
    const bool finished = co_await std::move(running);
    if (cancel.isCancelled())
        co_return sink.finish();
    if (!finished) {
        process.kill();
        QCoro::Task<bool> stopping = qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        co_await std::move(stopping);
        co_return ResumeReadResult::failure(
            QStringLiteral("the DOC converter did not finish within %1 ms").arg(timeout.count()));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString reason = firstLine(process.readAllStandardError());
        co_return ResumeReadResult::failure(
            QStringLiteral("the DOC converter failed (exit code %1)%2")
                .arg(process.exitCode())
                .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    sink.append(QString::fromUtf8(process.readAllStandardOutput()));
    co_return sink.finish();
}
