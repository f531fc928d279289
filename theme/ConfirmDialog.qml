import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Theme

// A question over the dimmed view. The owner binds `shown` to its model's flag and wires each
// button to an invokable; the dialog itself decides nothing. Escape answers "Cancel", and Tab
// goes round the dialog's buttons without leaving it.
Item {
    id: root

    property bool shown: false
    property string title
    property string message
    property string confirmText
    property string secondText
    property string cancelText: qsTr("Cancel")
    property bool destructive: true
    // A tap on the dimmed area outside the box answers "Cancel".
    property bool cancelOnOutsideTap: false

    signal confirmed()
    signal second()
    signal cancelled()

    anchors.fill: parent
    visible: shown
    z: 100
    Accessible.role: Accessible.Dialog
    Accessible.name: root.title
    Accessible.description: root.message

    onShownChanged: if (shown) forceActiveFocus()
    Keys.onEscapePressed: root.cancelled()
    // Right after opening the dialog itself has the focus.
    Keys.onTabPressed: if (content.item) content.item.first.forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: if (content.item) content.item.last.forceActiveFocus(Qt.BacktabFocusReason)

    // The dialog's items exist only while it is shown.
    Loader {
        id: content
        anchors.fill: parent
        active: root.shown
        sourceComponent: Item {
            readonly property Item first: cancelButton
            readonly property Item last: confirmButton

            Rectangle {
                anchors.fill: parent
                radius: Theme.panelRadius
                color: Theme.scrim
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onClicked: if (root.cancelOnOutsideTap) root.cancelled()
                    onWheel: wheel => wheel.accepted = true
                }
            }

            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 340)
                height: layout.implicitHeight + 36
                radius: 12
                color: Theme.card
                border.width: 1
                border.color: Theme.panelOutline

                // Taps on the box itself are not taps outside it.
                MouseArea { anchors.fill: parent }

                ColumnLayout {
                    id: layout
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 10

                    Label {
                        objectName: "dialogTitle"
                        Layout.fillWidth: true
                        text: root.title
                        color: Theme.textPrimary
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Label {
                        objectName: "dialogMessage"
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
                            id: cancelButton
                            objectName: "dialogCancel"
                            Layout.fillWidth: true
                            text: root.cancelText
                            onClicked: root.cancelled()
                            Keys.onBacktabPressed: confirmButton.forceActiveFocus(Qt.BacktabFocusReason)
                        }
                        HudButton {
                            objectName: "dialogSecond"
                            Layout.fillWidth: true
                            visible: root.secondText.length > 0
                            text: root.secondText
                            onClicked: root.second()
                        }
                        HudButton {
                            id: confirmButton
                            objectName: "dialogConfirm"
                            Layout.fillWidth: true
                            text: root.confirmText
                            danger: root.destructive
                            primary: !root.destructive
                            onClicked: root.confirmed()
                            Keys.onTabPressed: cancelButton.forceActiveFocus(Qt.TabFocusReason)
                        }
                    }
                }
            }
        }
    }
}
