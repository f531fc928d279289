#pragma once

#include <QSGRendererInterface>
#include <QString>

// Which scene-graph backend draws the panels. Measured on the panels (see the README's
// Performance section), Qt Quick's software renderer draws our 450 × 650 of text with a fraction
// of the memory and CPU of the OpenGL path, so it is the default; the OpenGL path stays
// selectable with the "renderingBackend" setting ("opengl" or "software"), and Qt's own
// QT_QUICK_BACKEND, when set, overrides both.
namespace RenderingBackend {

inline constexpr auto kSettingKey = "renderingBackend";

// The graphics API to ask Qt for, given QT_QUICK_BACKEND and the setting; Unknown when the
// environment variable decides.
QSGRendererInterface::GraphicsApi choose(const QString& environment, const QString& setting);

// Reads both and tells Qt; call after the application object exists and before any window.
void apply();

} // namespace RenderingBackend
