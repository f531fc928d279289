#include "context/ResumeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// tr() for the failures a plain-text resume shows as they stand, under the translation context
// "ResumeFile".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ResumeFile)
};

ResumeReadResult openFailure(const QString& path, int error) {
    return ResumeReadResult::failure(
        Texts::tr("The file “%1” couldn’t be opened: %2")
            .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error))));
}

ResumeReadResult tooLarge(qint64 size, qint64 maxBytes) {
    return ResumeReadResult::failure(
        QStringLiteral("the file has %1 bytes, more than the limit of %2").arg(size).arg(maxBytes),
        ResumeReadResult::Status::TooLarge);
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void take(int fd) { m_fd = fd; }

private:
    int m_fd = -1;
};

// Opens without blocking (a FIFO would otherwise wait for a writer) and checks what was opened,
// so the file checked is the file read even if the name is swapped meanwhile.
ResumeReadResult openChecked(const QString& path, qint64 maxBytes, Descriptor& descriptor, qint64* size) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return openFailure(path, errno);
    descriptor.take(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return openFailure(path, errno);
    if (!S_ISREG(info.st_mode))
        return ResumeReadResult::failure(
            Texts::tr("“%1” is not a regular file, so it is not read").arg(QFileInfo(path).fileName()));
    if (info.st_size > maxBytes)
        return tooLarge(info.st_size, maxBytes);
    *size = info.st_size;
    return ResumeReadResult::success(QString());
}

} // namespace

namespace ResumeFile {

ResumeReadResult check(const QString& path, qint64 maxBytes) {
    Descriptor descriptor;
    qint64 size = 0;
    return openChecked(path, maxBytes, descriptor, &size);
}

ResumeReadResult read(const QString& path, qint64 maxBytes, QByteArray* bytes) {
    Descriptor descriptor;
    qint64 size = 0;
    ResumeReadResult opened = openChecked(path, maxBytes, descriptor, &size);
    if (!opened.ok())
        return opened;

    // The file may grow after the check: read at most one byte past the limit to notice.
    QByteArray data;
    data.reserve(size);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return openFailure(path, errno);
        if (count == 0)
            break;
        data.append(buffer, count);
        if (data.size() > maxBytes)
            return tooLarge(data.size(), maxBytes);
    }
    *bytes = std::move(data);
    return opened;
}

} // namespace ResumeFile
