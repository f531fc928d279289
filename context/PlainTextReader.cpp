#include "context/PlainTextReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

ResumeReadResult PlainTextReader::read(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ResumeReadResult::failure(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened: %2")
                                             .arg(name, file.errorString()));

    // Stateless: a sequence cut off at the end of the file is an error too, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return ResumeReadResult::failure(
            QStringLiteral(
                "The file \u201C%1\u201D couldn\u2019t be opened because it is not valid UTF-8 text.")
                .arg(name));
    return ResumeReadResult::success(text);
}
