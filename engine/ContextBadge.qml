import QtQuick
import ZazizeRU.Theme

// Where an answer's facts come from: the candidate's context or general experience.
Rectangle {
    property string icon
    property string label

    implicitWidth: badgeRow.implicitWidth + 12
    implicitHeight: 20
    radius: 10
    color: Theme.surface
    border.width: 1
    border.color: Theme.panelOutline

    Row {
        id: badgeRow
        anchors.centerIn: parent
        spacing: 4
        Text {
            text: parent.parent.icon
            font.pixelSize: 11
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "contextBadgeText"
            text: parent.parent.label
            color: Theme.textSecondary
            font.pixelSize: 11
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
