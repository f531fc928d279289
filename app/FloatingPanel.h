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

    // Shows the panel above other windows and on every desktop.
    void orderFront();
    // False where the window system cannot keep the panel out of screen captures.
    bool isExcludedFromCapture() const { return m_excludedFromCapture; }

protected:
    // Loads the content and reports QML errors in the log.
    bool load(const QUrl& source, const QVariantMap& properties);

private:
    bool m_excludedFromCapture = false;
};
