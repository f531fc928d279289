import QtQuick
import ZazizeRU.Theme

// One listening mode as a small coloured capsule.
Rectangle {
    id: badge

    property string mode

    readonly property color tint: mode === "CODING" ? Theme.codingMode : mode === "HOLD" ? Theme.holdMode : Theme.autoMode

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 18
    radius: 9
    color: Theme.tinted(tint, 0.16)
    border.width: 1
    border.color: Theme.tinted(tint, 0.45)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.mode
        color: badge.tint
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
    }
}
