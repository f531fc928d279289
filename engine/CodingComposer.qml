import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Theme

// The CODING batch being composed: the editable buffer, texts that arrived while it was being
// edited, and the attached screenshots.
Rectangle {
    id: root

    required property InterviewController controller

    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Theme.tinted(Theme.codingMode, 0.08)
    border.width: 1
    border.color: Theme.tinted(Theme.codingMode, 0.35)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "composerTitle"
                text: root.controller.labels.composerTitle
                color: Theme.codingMode
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Text {
                text: qsTr("Composing...")
                color: Theme.textSecondary
                font.pixelSize: 12
            }
            Item { Layout.fillWidth: true }
            HudIconButton {
                objectName: "clearBufferButton"
                iconSource: Qt.resolvedUrl("icons/trash.svg")
                iconSize: 14
                tip: qsTr("Clear buffer & screenshots")
                onClicked: root.controller.modes.requestClearBuffer()
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(bufferEditor.implicitHeight, 56), 110)
            clip: true
            TextArea {
                id: bufferEditor
                objectName: "codingBufferEditor"
                Accessible.name: root.controller.labels.composerTitle
                text: root.controller.modes.codingBuffer
                wrapMode: TextEdit.Wrap
                color: Theme.textPrimary
                selectionColor: Theme.accent
                font.pixelSize: 13
                onTextChanged: if (text !== root.controller.modes.codingBuffer) root.controller.modes.codingBuffer = text
                onActiveFocusChanged: root.controller.modes.isEditingBuffer = activeFocus
                background: Rectangle {
                    radius: 8
                    color: Theme.editor
                    border.width: 1
                    border.color: bufferEditor.activeFocus ? Theme.accent : Theme.fieldOutline
                }
            }
        }
        Text {
            text: qsTr("Click to edit • Updates in real-time")
            color: Theme.textSecondary
            font.pixelSize: 10
        }

        // Heard while the buffer was being edited; merged when editing ends or on request.
        ColumnLayout {
            objectName: "incomingSection"
            Layout.fillWidth: true
            visible: root.controller.modes.incomingTranscriptions.length > 0
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: qsTr("NEW (Live transcription):")
                    color: Theme.caution
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
                HudButton {
                    objectName: "mergeNowButton"
                    text: qsTr("Merge Now")
                    implicitHeight: 24
                    fontSize: 11
                    onClicked: root.controller.modes.mergeIncomingTranscriptions()
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.controller.modes.incomingTranscriptions.trim()
                color: Theme.textPrimary
                opacity: 0.8
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            objectName: "screenshotSection"
            Layout.fillWidth: true
            visible: root.controller.modes.attachedScreenshotCount > 0
            spacing: 4
            Text {
                text: qsTr("ATTACHED SCREENSHOTS:")
                color: Theme.textSecondary
                font.pixelSize: 11
                font.weight: Font.Bold
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: root.controller.modes.attachedScreenshotThumbnails
                    delegate: Item {
                        required property int index
                        required property string modelData
                        width: thumb.width
                        height: 52
                        Image {
                            id: thumb
                            objectName: "screenshotThumbnail"
                            height: 52
                            width: Math.max(40, Math.min(110, implicitWidth * height / Math.max(1, implicitHeight)))
                            fillMode: Image.PreserveAspectCrop
                            source: modelData
                            Rectangle {
                                anchors.fill: parent
                                color: "transparent"
                                radius: 4
                                border.width: 1
                                border.color: Theme.fieldOutline
                            }
                        }
                        KeyButton {
                            objectName: "removeScreenshotButton"
                            Accessible.name: removeTip.text
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: -4
                            width: 18
                            height: 18
                            hoverEnabled: true
                            onClicked: root.controller.modes.removeScreenshot(index)
                            HudToolTip {
                                id: removeTip
                                visible: parent.hovered
                                text: qsTr("Remove screenshot")
                            }
                            background: Rectangle {
                                radius: 9
                                color: Theme.danger
                            }
                            contentItem: Image {
                                source: "icons/close.svg"
                                sourceSize: Qt.size(10, 10)
                                fillMode: Image.Pad
                            }
                        }
                    }
                }
            }
        }
    }
}
