import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Backend

// Which server the program talks to, with a dot for whether it answers, and (where the address
// is not fixed by the command line or the environment) a way to change it. The rules live in
// BackendConnection; this only shows them.
ColumnLayout {
    id: field

    required property BackendConnection connection
    // Shown under the field while it is being edited (say, that a change signs out).
    property string editNote: ""

    property color accent: "#2dd4bf"
    property color textPrimary: "#eef7f7"
    property color textSecondary: "#93a6ab"
    property color errorColor: "#ff7a7a"
    property color okColor: "#34d399"
    property color fieldColor: Qt.rgba(1, 1, 1, 0.06)
    property color fieldBorder: Qt.rgba(1, 1, 1, 0.14)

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

    component SmallLink: AbstractButton {
        id: link
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        contentItem: Text {
            text: link.text
            color: link.hovered ? field.textPrimary : field.accent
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
            text: "Server"
            color: field.textSecondary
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
            color: state === "reachable" ? field.okColor : state === "unreachable" ? field.errorColor
                                                                                   : field.textSecondary
            ToolTip.visible: statusHover.hovered
            ToolTip.text: state === "reachable" ? "The server answers"
                        : state === "unreachable" ? "The server does not answer" : "Not checked yet"
            HoverHandler { id: statusHover }
        }
        Text {
            objectName: "serverAddress"
            Layout.fillWidth: true
            text: field.connection.url
            color: field.textPrimary
            font.pixelSize: 12
            elide: Text.ElideMiddle
        }
        SmallLink {
            objectName: "serverChangeLink"
            visible: field.connection.isEditable
            text: "Change"
            onClicked: field.startEditing()
        }
    }

    Text {
        objectName: "serverLockedReason"
        Layout.fillWidth: true
        visible: !field.connection.isEditable
        text: field.connection.lockedReason
        color: field.textSecondary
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
            Layout.fillWidth: true
            implicitHeight: 32
            placeholderText: field.connection.builtInUrl
            placeholderTextColor: field.textSecondary
            color: field.textPrimary
            selectionColor: field.accent
            font.pixelSize: 12
            leftPadding: 8
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: field.apply()
            Keys.onEscapePressed: field.cancel()
            background: Rectangle {
                radius: 7
                color: field.fieldColor
                border.width: 1
                border.color: input.activeFocus ? field.accent : field.fieldBorder
            }
        }
        SmallLink {
            objectName: "serverUseLink"
            text: "Use"
            onClicked: field.apply()
        }
        SmallLink {
            objectName: "serverCancelLink"
            text: "Cancel"
            onClicked: field.cancel()
        }
    }

    Text {
        objectName: "serverError"
        Layout.fillWidth: true
        visible: field.error.length > 0
        text: field.error
        color: field.errorColor
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        visible: field.editing && field.error.length === 0
        text: (field.editNote.length > 0 ? field.editNote + " " : "") + "Leave it empty for " + field.connection.builtInUrl + "."
        color: field.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
