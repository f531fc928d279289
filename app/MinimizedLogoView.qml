import QtQuick
import QtQuick.Window
import ZazizeRU.Theme

// The logo that restores the main panel; hovering explains what a click does.
Item {
    id: root

    signal restoreClicked()

    implicitWidth: 32
    implicitHeight: 32
    Accessible.role: Accessible.Button
    Accessible.name: tipText.text
    Accessible.onPressAction: root.restoreClicked()

    Image {
        id: logo
        anchors.fill: parent
        source: "icons/AppIcon.svg"
        sourceSize: Qt.size(64, 64)
        smooth: true
        opacity: hover.hovered ? 1 : 0.9
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: root.restoreClicked()
    }

    Timer {
        id: tipDelay
        interval: 500
        running: hover.hovered
    }

    // The tooltip needs its own window: the logo's window is only 32 points wide.
    Window {
        id: tip
        flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
        visible: hover.hovered && !tipDelay.running && root.Window.window !== null && root.Window.window.visible
        width: tipText.implicitWidth + 16
        height: tipText.implicitHeight + 10
        x: root.Window.window ? root.Window.window.x + (root.width - width) / 2 : 0
        y: root.Window.window ? root.Window.window.y + root.height + 6 : 0
        color: Theme.popup

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 1
            border.color: Theme.panelOutline
        }
        Text {
            id: tipText
            anchors.centerIn: parent
            text: qsTr("Click to restore ZazizeRU")
            color: Theme.textPrimary
            font.pixelSize: 12
        }
    }
}
