import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Ui

// An introduction card over the panel: a title, a subtitle, numbered steps, an optional tip, a
// "Don't show again" choice and the buttons. The owner passes the texts and handles the buttons.
Item {
    id: root

    property bool shown: false
    property string title
    property string subtitle
    // [{title, line}]
    property var steps: []
    property string tipTitle
    property string tipLine
    property string acceptText
    property string cancelText

    signal accepted(bool neverShowAgain)
    signal cancelled()

    anchors.fill: parent
    visible: shown
    z: 90

    // The card exists only while shown: most guides are never shown in a session.
    Loader {
        anchors.fill: parent
        active: root.shown
        sourceComponent: Item {
            Rectangle {
                anchors.fill: parent
                radius: Theme.panelRadius
                color: Qt.rgba(0, 0, 0, 0.6)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onWheel: wheel => wheel.accepted = true
                }
            }

            Rectangle {
                anchors.centerIn: parent
                width: parent.width - 36
                height: Math.min(parent.height - 36, content.implicitHeight + 36)
                radius: 14
                color: "#122027"
                border.width: 1
                border.color: Theme.accentDim
                clip: true

                Flickable {
                    anchors.fill: parent
                    anchors.margins: 18
                    contentHeight: content.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds

                    ColumnLayout {
                        id: content
                        width: parent.width
                        spacing: 12

                        Text {
                            objectName: "guideTitle"
                            Layout.fillWidth: true
                            text: root.title
                            color: Theme.accent
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: root.subtitle
                            color: Theme.textSecondary
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                        }

                        Repeater {
                            model: root.steps
                            delegate: Rectangle {
                                required property var modelData
                                Layout.fillWidth: true
                                implicitHeight: stepColumn.implicitHeight + 20
                                radius: 8
                                color: Theme.surface
                                border.width: 1
                                border.color: Theme.panelOutline
                                ColumnLayout {
                                    id: stepColumn
                                    anchors.fill: parent
                                    anchors.margins: 10
                                    spacing: 3
                                    Text {
                                        Layout.fillWidth: true
                                        text: modelData.title
                                        color: Theme.textPrimary
                                        font.pixelSize: 13
                                        font.weight: Font.Bold
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: modelData.line
                                        color: Theme.textSecondary
                                        font.pixelSize: 12
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        visible: (modelData.example || "").length > 0
                                        text: modelData.example || ""
                                        color: Theme.accent
                                        font.pixelSize: 12
                                        font.italic: true
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            visible: root.tipTitle.length > 0
                            implicitHeight: tipColumn.implicitHeight + 20
                            radius: 8
                            color: Theme.accentDim
                            ColumnLayout {
                                id: tipColumn
                                anchors.fill: parent
                                anchors.margins: 10
                                spacing: 3
                                Text {
                                    text: root.tipTitle
                                    color: Theme.textPrimary
                                    font.pixelSize: 13
                                    font.weight: Font.Bold
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: root.tipLine
                                    color: Theme.textPrimary
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                }
                            }
                        }

                        CheckBox {
                            id: neverShow
                            objectName: "neverShowAgain"
                            text: "Don't show again"
                            Layout.alignment: Qt.AlignHCenter
                            focusPolicy: Qt.NoFocus
                            indicator: Rectangle {
                                x: neverShow.leftPadding
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                radius: 4
                                color: neverShow.checked ? Theme.accent : "transparent"
                                border.width: 1
                                border.color: neverShow.checked ? Theme.accent : Theme.textSecondary
                                Text {
                                    anchors.centerIn: parent
                                    visible: neverShow.checked
                                    text: "✓"
                                    color: "#06211e"
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                            contentItem: Text {
                                leftPadding: neverShow.indicator.width + 8
                                text: neverShow.text
                                color: Theme.textSecondary
                                font.pixelSize: 12
                                verticalAlignment: Text.AlignVCenter
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            HudButton {
                                objectName: "guideCancel"
                                visible: root.cancelText.length > 0
                                Layout.fillWidth: true
                                text: root.cancelText
                                onClicked: root.cancelled()
                            }
                            HudButton {
                                objectName: "guideAccept"
                                Layout.fillWidth: true
                                primary: true
                                text: root.acceptText
                                onClicked: root.accepted(neverShow.checked)
                            }
                        }
                    }
                }
            }
        }
    }
}
