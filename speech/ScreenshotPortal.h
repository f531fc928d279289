#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

// A still image through the desktop's screenshot portal (org.freedesktop.portal.Screenshot on
// the session bus): on Wayland a client cannot read the screen itself.
namespace ScreenshotPortal {

struct Result {
    std::optional<QImage> image;
    QString error; // why there is no image
};

QCoro::Task<Result> capture();

} // namespace ScreenshotPortal
