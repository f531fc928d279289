#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <optional>

// Takes one still image of the whole primary screen, without the pointer. Holds no state.
class ScreenshotManager : public QObject {
    Q_OBJECT
public:
    // Automatic: the desktop portal in a Wayland session (natively or on XWayland), reading the
    // screen directly elsewhere.
    enum class Method { Automatic, ScreenGrab, Portal };

    explicit ScreenshotManager(QObject* parent = nullptr);
    explicit ScreenshotManager(Method method, QObject* parent = nullptr);

    // Main thread; never fails: nothing on any failure (with a log line).
    QCoro::Task<std::optional<QImage>> captureFullScreen();

private:
    Method m_method = Method::Automatic;
};
