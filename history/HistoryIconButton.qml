import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Theme

// A round icon button with its help text as a tooltip.
KeyButton {
    id: button

    property url iconSource
    property string tip
    property int iconSize: 15

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    // An icon has no words of its own: its help text names it.
    Accessible.name: button.tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 400
    ToolTip.text: tip

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Theme.surfacePressed : button.hovered ? Theme.surfaceHover : "transparent"
    }
    contentItem: Item {
        Image {
            anchors.centerIn: parent
            source: button.iconSource
            sourceSize: Qt.size(button.iconSize, button.iconSize)
            opacity: button.enabled ? (button.hovered ? 1 : 0.8) : 0.35
        }
    }
}
