#pragma once

#include <QQuickView>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

// A borderless, always-on-top tool window (no taskbar entry) with a transparent background and
// rounded corners, placed near the top centre of the primary screen.
class FloatingPanel : public QQuickView {
    Q_OBJECT
public:
    FloatingPanel(QQmlEngine* engine, QSize size, int topOffset, int cornerRadius);

    // Shows the panel above other windows.
    void orderFront();

protected:
    // Loads the content and reports QML errors in the log.
    bool load(const QUrl& source, const QVariantMap& properties);
};
