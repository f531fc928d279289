import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Theme

// A round icon control with its help text shown on hover.
KeyButton {
    id: control

    // A full address (Qt.resolvedUrl in the caller): a relative one would be looked up here.
    property url iconSource
    property string tip
    // Hover as seen by the help text; a disabled button sets it from its own hover handler.
    property bool hoverShown: hovered
    property int iconSize: 16

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    // An icon has no words of its own: its help text names it.
    Accessible.name: control.tip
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
        color: control.pressed ? Theme.surfacePressed : control.hovered ? Theme.surfaceHover : "transparent"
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
