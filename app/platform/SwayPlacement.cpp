#include "app/platform/SwayPlacement.h"

#include "app/AppLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>

namespace platform {

void SwayPlacement::request(QWindow& window, const QString& socketPath) {
    delete window.findChild<SwayPlacement*>(QString(), Qt::FindDirectChildrenOnly);
    new SwayPlacement(window, socketPath);
}

SwayPlacement::SwayPlacement(QWindow& window, const QString& socketPath)
    : QObject(&window)
    , m_position(window.position()) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_x11Window = window.winId();
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            deleteLater();
    });
    connect(&m_ipc, &SwayIpc::received, this, &SwayPlacement::onReceived);
    connect(&m_ipc, &SwayIpc::failed, this, &SwayPlacement::fail);
    // Sent before the window is shown: a native window needs a round trip with sway before it
    // is mapped, so sway has read this by then.
    m_ipc.open(socketPath);
    m_ipc.send(SwayIpc::Subscribe, R"(["window"])");
}

void SwayPlacement::onReceived(quint32 type, const QJsonDocument& payload) {
    if (m_placing) {
        if (type != SwayIpc::RunCommand)
            return;
        for (const QJsonValue& result : payload.array()) {
            if (!result.toObject().value(QLatin1String("success")).toBool()) {
                fail(result.toObject().value(QLatin1String("error")).toString());
                return;
            }
        }
        deleteLater();
        return;
    }
    if (type == SwayIpc::Subscribe) {
        if (!payload.object().value(QLatin1String("success")).toBool())
            fail(QStringLiteral("sway refused to report new windows"));
        // An X11 window may have been mapped before sway read the subscription.
        else if (m_x11Window)
            m_ipc.send(SwayIpc::GetTree, {});
    } else if (type == SwayIpc::GetTree) {
        place(findOurs(payload.object()));
    } else if (type == SwayIpc::WindowEvent) {
        const QJsonObject event = payload.object();
        const QJsonObject container = event.value(QLatin1String("container")).toObject();
        if (event.value(QLatin1String("change")).toString() == QLatin1String("new") && isOurs(container))
            place(container.value(QLatin1String("id")).toInteger(-1));
    }
}

bool SwayPlacement::isOurs(const QJsonObject& container) const {
    if (container.value(QLatin1String("pid")).toInteger() != QCoreApplication::applicationPid())
        return false;
    // Sway names a native window only after announcing it; the one native window of ours being
    // mapped is the one this request waits for, as a hidden window drops its request.
    return container.value(QLatin1String("window")).toInteger(0) == qint64(m_x11Window);
}

qint64 SwayPlacement::findOurs(const QJsonObject& node) const {
    if (isOurs(node))
        return node.value(QLatin1String("id")).toInteger(-1);
    for (const QLatin1String children : {QLatin1String("nodes"), QLatin1String("floating_nodes")}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            if (const qint64 id = findOurs(child.toObject()); id >= 0)
                return id;
        }
    }
    return -1;
}

void SwayPlacement::place(qint64 containerId) {
    if (containerId < 0)
        return;
    m_placing = true;
    m_ipc.send(SwayIpc::RunCommand,
               QStringLiteral("[con_id=%1] floating enable, sticky enable, move absolute position %2 %3")
                   .arg(containerId)
                   .arg(m_position.x())
                   .arg(m_position.y())
                   .toUtf8());
}

void SwayPlacement::fail(const QString& error) {
    qCWarning(lcApp).noquote() << QStringLiteral("⚠️ Sway did not place the panel: ") + error;
    deleteLater();
}

} // namespace platform
