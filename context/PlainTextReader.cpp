#include "context/PlainTextReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

namespace {

constexpr qsizetype kChunkBytes = 64 * 1024;

// Where a chunk ending near `end` may end without splitting a UTF-8 sequence.
qsizetype sequenceStart(const QByteArray& bytes, qsizetype end) {
    if (end >= bytes.size())
        return bytes.size();
    qsizetype at = end;
    // Continuation bytes (10xxxxxx) belong to the sequence that started before them.
    while (at > end - 4 && at > 0 && (static_cast<unsigned char>(bytes.at(at)) & 0xC0) == 0x80)
        --at;
    return at;
}

} // namespace

ResumeReadResult PlainTextReader::read(const QString& path, const QByteArray& bytes, ResumeTextSink& sink) {
    // Decoded piece by piece so a long file stops costing anything once the sink is full. Every
    // piece ends between sequences and is decoded on its own, so a sequence cut off at the end
    // of the file is an error too, not pending input.
    for (qsizetype from = 0; from < bytes.size() && !sink.shouldStop();) {
        qsizetype to = sequenceStart(bytes, from + kChunkBytes);
        if (to <= from)
            to = std::min(bytes.size(), from + kChunkBytes);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(from, to - from));
        if (decoder.hasError())
            return ResumeReadResult::failure(
                QCoreApplication::translate(
                    "PlainTextReader", "The file “%1” couldn’t be opened because it is not valid UTF-8 text.")
                    .arg(QFileInfo(path).fileName()));
        sink.append(text);
        from = to;
    }
    return sink.finish();
}
