#include "history/WholeFile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString WholeFile::write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString WholeFile::read(const QString& path, qint64 maxBytes, QByteArray* bytes) {
    // Opening without blocking and checking the opened file (not the name) leaves no gap in which
    // a pipe could take the place of the file: opening a pipe for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    if (status.st_size > maxBytes)
        return QStringLiteral("larger than %1 bytes").arg(maxBytes);
    // The file may grow while it is read: never take more than the limit.
    QByteArray content;
    content.reserve(qsizetype(status.st_size));
    while (content.size() <= maxBytes) {
        const QByteArray chunk = file.read(std::min<qint64>(qint64(1) << 16, maxBytes + 1 - content.size()));
        if (chunk.isEmpty())
            break;
        content += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (content.size() > maxBytes)
        return QStringLiteral("larger than %1 bytes").arg(maxBytes);
    *bytes = std::move(content);
    return {};
}
