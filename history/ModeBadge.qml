import QtQuick

// One listening mode as a small coloured capsule.
Rectangle {
    id: badge

    property string mode

    readonly property color tint: mode === "CODING" ? "#c084fc" : mode === "HOLD" ? "#fb923c" : "#4ade80"

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 18
    radius: 9
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.16)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)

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
