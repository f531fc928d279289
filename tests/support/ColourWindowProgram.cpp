// A window of one colour in a process of its own: colour_window <#rrggbb> <title>. Tests start it
// on a platform of their choice (QT_QPA_PLATFORM) and place it through the compositor.
#include "tests/support/ColourWindow.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 3 || !QColor::isValidColorName(arguments.at(1)))
        return 2;
    zaz::test::ColourWindow window{QColor::fromString(arguments.at(1))};
    window.setTitle(arguments.at(2));
    window.resize(320, 240);
    window.show();
    return app.exec();
}
