import QtQuick
import QtQuick.Controls.Basic

// A button the keyboard works as well as the mouse: Tab reaches it (a click does not move the
// focus), Space, Return and Enter press it, and a ring shows where the focus is. The press action
// of assistive technology is a click too (Qt's own does not reach the button).
AbstractButton {
    id: control

    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    Accessible.onPressAction: control.clicked()

    FocusMark {
        control: control
    }
}
