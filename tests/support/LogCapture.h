#pragma once

#include <QStringList>
#include <QtGlobal>

namespace zaz::test {

// Collects every log message written while it lives (and still passes them on), so tests can
// assert on the exact lines a component writes and on what it must never write.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }
    bool anyContains(const QString& fragment) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler m_previous = nullptr;
};

} // namespace zaz::test
