import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Theme

// Shown while the stored login is being restored.
Rectangle {
    color: Theme.panel
    radius: Theme.panelRadius

    Column {
        anchors.centerIn: parent
        spacing: 18

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            width: 44
            height: 44
            palette.dark: Theme.accent
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "ZazizeRU"
            color: Theme.textPrimary
            font.pixelSize: 22
            font.weight: Font.DemiBold
            font.letterSpacing: 1
        }
    }
}
