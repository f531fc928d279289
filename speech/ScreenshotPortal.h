#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

// A still image through the desktop's screenshot portal (org.freedesktop.portal.Screenshot on
// the session bus): on Wayland a client cannot read the screen itself.
class ScreenshotPortal : public QObject {
    Q_OBJECT
public:
    struct Result {
        std::optional<QImage> image;
        QString error; // why there is no image
    };

    explicit ScreenshotPortal(QObject* parent = nullptr);

    QCoro::Task<Result> capture();

Q_SIGNALS:
    void responded(uint code, const QVariantMap& results);

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results);
};
