import QtQuick
import QtQuick.Layouts
import ZazizeRU.Ui

// A question over the dimmed panel. The owner binds `shown` to the controller's flag and wires
// each button to an invokable; the dialog itself decides nothing.
Item {
    id: root

    property bool shown: false
    property string title
    property string message
    property string confirmText
    property string secondText
    property string cancelText: "Cancel"
    property bool destructive: true

    signal confirmed()
    signal second()
    signal cancelled()

    anchors.fill: parent
    visible: shown
    z: 100

    // Escape answers "Cancel", as in any dialog.
    onShownChanged: if (shown) forceActiveFocus()
    Keys.onEscapePressed: root.cancelled()

    // The dialog's items exist only while it is shown.
    Loader {
        anchors.fill: parent
        active: root.shown
        sourceComponent: Item {
            Rectangle {
                anchors.fill: parent
                radius: Theme.panelRadius
                color: Qt.rgba(0, 0, 0, 0.55)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onWheel: wheel => wheel.accepted = true
                }
            }

            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 340)
                height: layout.implicitHeight + 36
                radius: 12
                color: "#142026"
                border.width: 1
                border.color: Theme.panelOutline

                ColumnLayout {
                    id: layout
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 10

                    Text {
                        Layout.fillWidth: true
                        text: root.title
                        color: Theme.textPrimary
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.message
                        color: Theme.textSecondary
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        spacing: 8
                        HudButton {
                            objectName: "dialogCancel"
                            Layout.fillWidth: true
                            text: root.cancelText
                            onClicked: root.cancelled()
                        }
                        HudButton {
                            objectName: "dialogSecond"
                            Layout.fillWidth: true
                            visible: root.secondText.length > 0
                            text: root.secondText
                            onClicked: root.second()
                        }
                        HudButton {
                            objectName: "dialogConfirm"
                            Layout.fillWidth: true
                            text: root.confirmText
                            danger: root.destructive
                            primary: !root.destructive
                            onClicked: root.confirmed()
                        }
                    }
                }
            }
        }
    }
}
