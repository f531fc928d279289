import QtQuick
import ZazizeRU.Theme

// The ring around the control that has the keyboard focus; shown only when the focus came from
// the keyboard, so a click leaves no mark.
Rectangle {
    required property Item control

    anchors.fill: parent
    anchors.margins: -3
    visible: control.visualFocus ?? control.activeFocus
    radius: 10
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
    z: 100
}
