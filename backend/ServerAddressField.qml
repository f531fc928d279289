import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Backend
import ZazizeRU.Theme

// Which server the program talks to, with a dot for whether it answers, and (where the address
// is not fixed by the command line or the environment) a way to change it. The rules live in
// BackendConnection; this only shows them.
ColumnLayout {
    id: field

    required property BackendConnection connection
    // Shown under the field while it is being edited (say, that a change signs out).
    property string editNote: ""


    property bool editing: false
    property string error: ""

    spacing: 4

    function startEditing() {
        error = "";
        input.text = connection.serverSetting.length > 0 ? connection.serverSetting : connection.url;
        editing = true;
        input.forceActiveFocus();
        input.selectAll();
    }
    function apply() {
        error = connection.setServer(input.text);
        if (error.length === 0)
            editing = false;
    }
    function cancel() {
        error = "";
        editing = false;
    }

    component SmallLink: KeyButton {
        id: link
        hoverEnabled: true
        contentItem: Text {
            text: link.text
            color: link.hovered ? Theme.textPrimary : Theme.accent
            font.pixelSize: 12
            font.underline: link.hovered
        }
        background: null
    }

    RowLayout {
        Layout.fillWidth: true
        visible: !field.editing
        spacing: 6
        Text {
            text: qsTr("Server")
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Rectangle {
            objectName: "serverStatus"
            readonly property string state: field.connection.health === BackendConnection.Healthy ? "reachable"
                                          : field.connection.health === BackendConnection.Unreachable ? "unreachable"
                                          : "unknown"
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: state === "reachable" ? Theme.success : state === "unreachable" ? Theme.danger
                                                                                   : Theme.textSecondary
            ToolTip.visible: statusHover.hovered
            ToolTip.text: state === "reachable" ? qsTr("The server answers")
                        : state === "unreachable" ? qsTr("The server does not answer") : qsTr("Not checked yet")
            HoverHandler { id: statusHover }
        }
        Text {
            objectName: "serverAddress"
            Layout.fillWidth: true
            text: field.connection.url
            color: Theme.textPrimary
            font.pixelSize: 12
            elide: Text.ElideMiddle
        }
        SmallLink {
            objectName: "serverChangeLink"
            visible: field.connection.isEditable
            text: qsTr("Change")
            onClicked: field.startEditing()
        }
    }

    Text {
        objectName: "serverLockedReason"
        Layout.fillWidth: true
        visible: !field.connection.isEditable
        text: field.connection.lockedReason
        color: Theme.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        visible: field.editing
        spacing: 6
        TextField {
            id: input
            objectName: "serverField"
            // Named by the line above it; the placeholder is the built-in address.
            Accessible.name: qsTr("Server")
            Layout.fillWidth: true
            implicitHeight: 32
            placeholderText: field.connection.builtInUrl
            placeholderTextColor: Theme.textSecondary
            color: Theme.textPrimary
            selectionColor: Theme.accent
            font.pixelSize: 12
            leftPadding: 8
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: field.apply()
            Keys.onEscapePressed: field.cancel()
            background: Rectangle {
                radius: 7
                color: Theme.field
                border.width: 1
                border.color: input.activeFocus ? Theme.accent : Theme.fieldOutline
            }
        }
        SmallLink {
            objectName: "serverUseLink"
            text: qsTr("Use")
            onClicked: field.apply()
        }
        SmallLink {
            objectName: "serverCancelLink"
            text: qsTr("Cancel")
            onClicked: field.cancel()
        }
    }

    Text {
        objectName: "serverError"
        Layout.fillWidth: true
        visible: field.error.length > 0
        text: field.error
        color: Theme.danger
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        visible: field.editing && field.error.length === 0
        text: (field.editNote.length > 0 ? field.editNote + " " : "") + qsTr("Leave it empty for %1.").arg(field.connection.builtInUrl)
        color: Theme.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
