import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.History
import ZazizeRU.Theme

// One saved session in the list. The rename rule lives in SessionListModel.
Rectangle {
    id: row

    required property string sessionKey
    required property string displayName
    required property string shortDate
    required property string questionCountText
    required property var modesUsed
    required property bool isSelected
    required property SessionListModel listModel
    property bool isMultiSelectMode: false

    signal tapped()
    signal deleteRequested()

    property bool isHovered: false
    property bool isEditing: false
    property string editedName

    implicitHeight: 62
    radius: 10
    // Opened by Tab and Space or Return too; read out as its name, date and size.
    activeFocusOnTab: !row.isEditing
    Accessible.role: Accessible.Button
    Accessible.name: row.displayName
    Accessible.description: row.shortDate + ", " + row.questionCountText
    Accessible.onPressAction: row.tapped()
    // Only its own keys: Return in the name field below must not open the session.
    Keys.enabled: row.activeFocus
    Keys.onSpacePressed: row.tapped()
    Keys.onReturnPressed: row.tapped()
    Keys.onEnterPressed: row.tapped()
    FocusMark {
        control: row
    }
    color: isSelected ? Theme.accentDim : hoverLevel > 0 ? Theme.surfaceHover : Theme.surface
    border.width: 1
    border.color: isSelected ? Theme.accent : Theme.panelOutline

    property real hoverLevel: isHovered ? 1 : 0
    Behavior on hoverLevel {
        NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
    }

    function startEditing() {
        row.editedName = row.listModel.editNameFor(row.sessionKey);
        row.isEditing = true;
        focusTimer.restart();
    }

    function saveName() {
        const text = nameField.text;
        row.isEditing = false;
        row.listModel.commitRename(row.sessionKey, text);
    }

    Timer {
        id: focusTimer
        interval: 100
        onTriggered: nameField.forceActiveFocus()
    }

    HoverHandler {
        onHoveredChanged: row.isHovered = hovered
    }

    TapHandler {
        enabled: !row.isEditing
        onTapped: row.tapped()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 10

        Rectangle {
            objectName: "selectionCircle"
            visible: row.isMultiSelectMode
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            radius: 10
            color: row.isSelected ? Theme.accent : "transparent"
            border.width: 2
            border.color: row.isSelected ? Theme.accent : Theme.textSecondary
            Image {
                anchors.centerIn: parent
                visible: row.isSelected
                source: "icons/check.svg"
                sourceSize: Qt.size(13, 13)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "rowName"
                visible: !row.isEditing
                Layout.fillWidth: true
                text: row.displayName
                color: Theme.textPrimary
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }

            RowLayout {
                visible: row.isEditing
                Layout.fillWidth: true
                spacing: 4

                TextField {
                    id: nameField
                    objectName: "nameField"
                    Layout.fillWidth: true
                    text: row.editedName
                    placeholderText: qsTr("Enter session name")
                    placeholderTextColor: Theme.textSecondary
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    leftPadding: 6
                    topPadding: 3
                    bottomPadding: 3
                    background: Rectangle {
                        radius: 5
                        color: Theme.editor
                        border.width: 1
                        border.color: nameField.activeFocus ? Theme.accent : Theme.panelOutline
                    }
                    onAccepted: row.saveName()
                    Keys.onEscapePressed: row.isEditing = false
                }
                Button {
                    objectName: "saveName"
                    text: qsTr("Save")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Save name")
                    implicitHeight: 24
                    font.pixelSize: 11
                    palette.buttonText: Theme.textOnAccent
                    background: Rectangle { radius: 5; color: Theme.accent }
                    onClicked: row.saveName()
                }
                Button {
                    objectName: "cancelName"
                    text: qsTr("Cancel")
                    implicitHeight: 24
                    font.pixelSize: 11
                    palette.buttonText: Theme.textPrimary
                    background: Rectangle { radius: 5; color: Theme.surfaceHover }
                    onClicked: row.isEditing = false
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                Text {
                    objectName: "rowDetails"
                    text: row.shortDate + " • " + row.questionCountText
                    color: Theme.textSecondary
                    font.pixelSize: 11
                }
                Repeater {
                    model: row.modesUsed
                    delegate: ModeBadge {
                        required property string modelData
                        mode: modelData
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }

        HudIconButton {
            objectName: "editButton"
            visible: !row.isMultiSelectMode && !row.isEditing
            opacity: 0.55 + 0.45 * row.hoverLevel
            iconSource: Qt.resolvedUrl("icons/pencil.svg")
            iconSize: 14
            tip: qsTr("Edit name")
            onClicked: row.startEditing()
        }
        HudIconButton {
            objectName: "deleteButton"
            visible: !row.isMultiSelectMode && !row.isEditing
            opacity: 0.55 + 0.45 * row.hoverLevel
            iconSource: Qt.resolvedUrl("icons/trash.svg")
            iconSize: 14
            tip: qsTr("Delete session")
            onClicked: row.deleteRequested()
        }
        Image {
            visible: !row.isMultiSelectMode
            source: "icons/chevron.svg"
            sourceSize: Qt.size(14, 14)
        }
    }
}
