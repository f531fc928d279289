import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Theme

// "Q:" and the question, with room for row controls on the right.
RowLayout {
    id: root

    property string question
    default property alias controls: controlRow.data

    spacing: 6

    Text {
        Layout.alignment: Qt.AlignTop
        text: qsTr("Q:")
        color: Theme.accent
        font.pixelSize: 14
        font.weight: Font.Bold
    }
    Label {
        objectName: "questionText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: root.question
        color: Theme.textPrimary
        font.pixelSize: 14
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    Row {
        id: controlRow
        Layout.alignment: Qt.AlignTop
        spacing: 2
    }
}
