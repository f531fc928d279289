import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Ui

// A round icon control with its help text shown on hover.
AbstractButton {
    id: control

    property url iconSource
    property string tip
    // Hover as seen by the help text; a disabled button sets it from its own hover handler.
    property bool hoverShown: hovered
    property int iconSize: 16

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.4

    // Made on the first hover only: most buttons are never hovered.
    Loader {
        anchors.fill: parent
        active: control.hoverShown && control.tip.length > 0
        sourceComponent: HudToolTip {
            visible: true
            text: control.tip
        }
    }

    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Qt.rgba(1, 1, 1, 0.18) : control.hovered ? Theme.surfaceHover : "transparent"
    }
    contentItem: Item {
        Image {
            anchors.centerIn: parent
            source: control.iconSource
            sourceSize: Qt.size(control.iconSize, control.iconSize)
            opacity: control.hovered ? 1 : 0.75
        }
    }
}
