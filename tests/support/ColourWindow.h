#pragma once

#include <QColor>
#include <QPainter>
#include <QRasterWindow>

namespace zaz::test {

// A frameless window of one colour, for finding on a screenshot.
class ColourWindow : public QRasterWindow {
public:
    explicit ColourWindow(QColor colour)
        : m_colour(colour) {
        setFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

} // namespace zaz::test
