/*
 * Installs a process-wide Qt message handler that appends each message to a shared list under a
 * mutex and then passes it on to the handler installed before; the destructor puts that earlier
 * handler back.
 */
#include "tests/support/LogCapture.h"

#include <QMutex>

namespace zaz::test {
namespace {
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
} // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    // The static handler cannot reach the object, so the earlier handler is kept in g_previous as
    // well.
    g_previous = m_previous;
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&g_mutex);
        g_lines.append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool LogCapture::anyContains(const QString& fragment) const {
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.contains(fragment); });
}

void LogCapture::clear() {
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace zaz::test
