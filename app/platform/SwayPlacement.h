#pragma once

#include "app/platform/SwayIpc.h"

#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QWindow>

namespace platform {

// Sway honours neither the place a window asks for nor the X11 hints for "above" and "every
// desktop", but its IPC lets a client ask: the request waits for sway to map the window, then
// asks sway to float it at its place on every workspace, and ends with sway's answer.
class SwayPlacement : public QObject {
    Q_OBJECT
public:
    // For a window about to be shown; replaces a request still waiting for the same window. A
    // request belongs to its window and ends when the window is hidden again.
    static void request(QWindow& window, const QString& socketPath);

private:
    SwayPlacement(QWindow& window, const QString& socketPath);

    void onReceived(quint32 type, const QJsonDocument& payload);
    bool isOurs(const QJsonObject& container) const;
    qint64 findOurs(const QJsonObject& node) const;
    void place(qint64 containerId);
    void fail(const QString& error);

    SwayIpc m_ipc;
    QPoint m_position;
    quint64 m_x11Window = 0; // on XWayland; 0 for a native window
    bool m_placing = false;
};

} // namespace platform
