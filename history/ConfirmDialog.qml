import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Theme

// A modal question over the whole screen; a tap outside the box counts as "Cancel".
Item {
    id: dialog

    property string title
    property string message
    property string confirmText

    signal confirmed()
    signal cancelled()

    anchors.fill: parent
    z: 100
    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.title
    Accessible.description: dialog.message
    // Escape answers "Cancel", as in any dialog.
    onVisibleChanged: if (visible) forceActiveFocus()
    Keys.onEscapePressed: dialog.cancelled()

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onClicked: dialog.cancelled()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        height: content.implicitHeight + 40
        radius: 12
        color: Theme.card
        border.width: 1
        border.color: Theme.panelOutline

        // Swallows taps on the box itself.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 10

            Text {
                objectName: "dialogTitle"
                width: parent.width
                text: dialog.title
                color: Theme.textPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "dialogMessage"
                width: parent.width
                text: dialog.message
                color: Theme.textSecondary
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 4 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10

                Button {
                    objectName: "dialogCancel"
                    text: qsTr("Cancel")
                    width: 110
                    onClicked: dialog.cancelled()
                    palette.buttonText: Theme.textPrimary
                    background: Rectangle {
                        radius: 8
                        color: parent.hovered ? Theme.surfaceHover : Theme.surface
                        border.width: 1
                        border.color: Theme.panelOutline
                    }
                }
                Button {
                    objectName: "dialogConfirm"
                    text: dialog.confirmText
                    width: 110
                    onClicked: dialog.confirmed()
                    palette.buttonText: Theme.textOnDanger
                    background: Rectangle {
                        radius: 8
                        color: parent.pressed ? Theme.dangerFillPressed : Theme.dangerFill
                    }
                }
            }
        }
    }
}
