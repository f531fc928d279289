import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Ui

// "Add Context (Optional)": the resume upload and the manual context, folded to one header line
// until opened; the drop-down and the file dialog are made when first needed. The dialogs it asks
// for are shown by the main view over the whole panel.
// Open, the body drops down over what lies below instead of pushing the live view off the panel;
// the host gives this item a higher z than its later siblings.
Item {
    id: root

    required property AddContextModel model

    implicitHeight: headerBox.height

    // Loaded by file, so that the dialogs module is loaded only when a resume is picked.
    Loader {
        id: resumeDialog
        function open() {
            if (item)
                item.open();
            else
                setSource("ResumeFileDialog.qml", { "nameFilters": root.model.resumeNameFilters });
        }
        onLoaded: item.open()
    }
    Connections {
        target: resumeDialog.item
        function onAccepted() { root.model.uploadResume(resumeDialog.item.selectedFile) }
    }

    Rectangle {
        id: headerBox
        width: parent.width
        height: header.implicitHeight + 16
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: root.model.isContextExpanded ? Theme.accentDim : Theme.panelOutline

        AbstractButton {
            id: header
            objectName: "addContextHeader"
            x: 8
            y: 8
            width: parent.width - 16
            implicitHeight: 26
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            onClicked: root.model.toggleExpanded()
            contentItem: RowLayout {
                spacing: 6
                Image {
                    source: "icons/chevron.svg"
                    sourceSize: Qt.size(14, 14)
                    rotation: root.model.isContextExpanded ? 90 : 0
                    Behavior on rotation {
                        NumberAnimation { duration: 150 }
                    }
                }
                Text {
                    text: "Add Context (Optional)"
                    color: header.hovered ? Theme.textPrimary : Theme.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "unsavedMarker"
                    visible: root.model.hasUnsavedContextChanges
                    text: root.model.unsavedMarker
                    color: "#facc15"
                    font.pixelSize: 11
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "sourceLine"
                    text: root.model.sourceLine
                    color: root.model.activeContextSource === "none" ? Theme.textSecondary : Theme.accent
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    Layout.maximumWidth: 190
                }
            }
            background: null
        }
    }

    // Fades what lies under the open drop-down; a click there folds it (asking first when
    // there are unsaved changes). Reaches past the panel's margins; the panel clips it.
    Rectangle {
        x: -20
        y: dropDown.y + dropDown.height
        width: root.width + 40
        height: 2000
        visible: root.model.isContextExpanded
        color: Qt.rgba(0.04, 0.06, 0.07, 0.82)
        MouseArea {
            anchors.fill: parent
            onClicked: root.model.toggleExpanded()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Loader {
        id: dropDown
        y: headerBox.height + 4
        width: parent.width
        active: root.model.isContextExpanded
        sourceComponent: Rectangle {
            objectName: "addContextDropDown"
            height: body.implicitHeight + 20
            radius: 10
            color: "#142127"
            border.width: 1
            border.color: Theme.accentDim

            // Clicks and wheel turns stay in the drop-down.
            MouseArea {
                anchors.fill: parent
                onWheel: wheel => wheel.accepted = true
            }

            ColumnLayout {
                id: body
                objectName: "addContextBody"
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8

                Text {
                    text: "A. Resume Upload"
                    color: Theme.textSecondary
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
                HudButton {
                    objectName: "uploadResumeButton"
                    Layout.fillWidth: true
                    iconSource: "icons/upload.svg"
                    text: root.model.uploadButtonText
                    enabled: !root.model.isProcessingResume
                    onClicked: resumeDialog.open()
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: root.model.hasResume
                    spacing: 6
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "resumeLine"
                            Layout.fillWidth: true
                            text: root.model.resumeLine
                            color: Theme.success
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: root.model.resumeSummary
                            color: Theme.textSecondary
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                    HudIconButton {
                        objectName: "removeResumeButton"
                        iconSource: "icons/close.svg"
                        iconSize: 12
                        tip: "Clear this resume"
                        onClicked: root.model.removeResume()
                    }
                }

                Text {
                    text: "B. Manual Context"
                    color: Theme.textSecondary
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 92
                    ScrollView {
                        anchors.fill: parent
                        clip: true
                        TextArea {
                            id: manualEditor
                            objectName: "manualContextEditor"
                            text: root.model.manualContext
                            wrapMode: TextEdit.Wrap
                            color: Theme.textPrimary
                            selectionColor: Theme.accent
                            font.pixelSize: 12
                            rightPadding: 30
                            placeholderText: "Paste any context: JD, resume, intro, tech stack, etc."
                            placeholderTextColor: Theme.textSecondary
                            onTextChanged: if (text !== root.model.manualContext) root.model.manualContext = text
                            background: Rectangle {
                                radius: 8
                                color: Qt.rgba(0, 0, 0, 0.25)
                                border.width: 1
                                border.color: manualEditor.activeFocus ? Theme.accent : Qt.rgba(1, 1, 1, 0.12)
                            }
                        }
                    }
                    HudIconButton {
                        objectName: "clearManualButton"
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 4
                        visible: root.model.manualContext.length > 0
                        iconSource: "icons/close.svg"
                        iconSize: 12
                        implicitWidth: 22
                        implicitHeight: 22
                        tip: "Clear this text"
                        onClicked: root.model.clearManualText()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    HudButton {
                        objectName: "saveContextButton"
                        Layout.fillWidth: true
                        primary: true
                        text: "Save Context"
                        onClicked: root.model.saveContext()
                    }
                    HudIconButton {
                        objectName: "clearAllContextButton"
                        iconSource: "icons/trash.svg"
                        iconSize: 15
                        implicitWidth: 34
                        implicitHeight: 34
                        tip: "Clear all context (resume and manual)"
                        onClicked: root.model.requestClearAll()
                    }
                }
            }
        }
    }
}
