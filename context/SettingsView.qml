import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import ZazizeRU.Backend
import ZazizeRU.Context

// The settings screen: the account, the interview defaults and the resets. Every change is saved
// at once by ProfileManager; the screen's own state lives in SettingsFormModel.
FocusScope {
    id: root

    required property ProfileManager profileManager
    required property AuthManager authManager
    // What audio capture can record (a list model with label, iconName and selected roles,
    // currentLabel and choose(row)); the section is left out without one.
    property QtObject audioSources: null
    // Where the service is; its section shows when given.
    property BackendConnection connection: null
    // The global shortcuts; the section is left out without them.
    property ShortcutSettings shortcuts: null

    // Leave the settings screen.
    signal back()

    readonly property color accent: "#2dd4bf"
    readonly property color textPrimary: "#eef7f7"
    readonly property color textSecondary: "#93a6ab"
    readonly property color surface: Qt.rgba(1, 1, 1, 0.05)
    readonly property color surfaceHover: Qt.rgba(1, 1, 1, 0.10)
    readonly property color outline: Qt.rgba(1, 1, 1, 0.10)
    readonly property color fieldColor: Qt.rgba(1, 1, 1, 0.06)
    readonly property color fieldBorder: Qt.rgba(1, 1, 1, 0.14)
    readonly property color danger: "#ff7a7a"
    readonly property color warning: "#fbbf24"
    readonly property color success: "#34d399"

    // Exposed for tests and for the view that hosts the screen.
    readonly property alias form: form

    SettingsFormModel {
        id: form
        profileManager: root.profileManager
        authManager: root.authManager
    }

    Component.onCompleted: form.resetState()
    // Leaving the screen ends an upload the user can no longer follow.
    Component.onDestruction: root.profileManager.cancelDefaultResumeUpload()
    onVisibleChanged: if (visible) form.resetState()

    component SectionTitle: Text {
        color: root.textSecondary
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
        Layout.topMargin: 6
    }
    component Card: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 24
        radius: 10
        color: root.surface
        border.width: 1
        border.color: root.outline
        ColumnLayout {
            id: inner
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
        }
    }
    component Label: Text {
        color: root.textPrimary
        font.pixelSize: 13
        font.weight: Font.Medium
    }
    component Note: Text {
        color: root.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component ActionButton: Button {
        id: action
        property color tint: root.textPrimary
        property bool filled: false
        implicitHeight: 28
        font.pixelSize: 12
        hoverEnabled: true
        palette.buttonText: filled ? "#0e1316" : tint
        background: Rectangle {
            radius: 7
            color: action.filled ? (action.pressed ? "#14b8a6" : root.accent)
                                 : (action.pressed || action.hovered ? root.surfaceHover : root.surface)
            border.width: action.filled ? 0 : 1
            border.color: root.outline
        }
    }

    RowLayout {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        AbstractButton {
            id: backButton
            objectName: "backButton"
            implicitWidth: 28
            implicitHeight: 28
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 400
            ToolTip.text: "Back"
            onClicked: root.back()
            background: Rectangle {
                radius: 14
                color: backButton.pressed ? Qt.rgba(1, 1, 1, 0.18) : backButton.hovered ? root.surfaceHover : "transparent"
            }
            contentItem: Text {
                text: "‹"
                color: root.textPrimary
                font.pixelSize: 22
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: "Settings"
                color: root.textPrimary
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                text: "Your interview defaults"
                color: root.textSecondary
                font.pixelSize: 11
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: sections.implicitHeight + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            x: 14
            width: scroller.width - 28
            spacing: 8

            Behavior on opacity { NumberAnimation { duration: 200 } }

            SectionTitle { text: "ACCOUNT" }
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Email" }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "emailValue"
                        text: form.emailText
                        color: root.textSecondary
                        font.pixelSize: 13
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 260
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Username" }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "usernameValue"
                        text: form.usernameText
                        color: root.textSecondary
                        font.pixelSize: 13
                    }
                }
                ActionButton {
                    objectName: "logOutButton"
                    text: "Log Out"
                    tint: root.danger
                    Layout.fillWidth: true
                    onClicked: form.logOut()
                }
            }

            SectionTitle {
                visible: root.connection !== null
                text: "SERVER"
            }
            Card {
                visible: root.connection !== null
                Loader {
                    objectName: "serverAddressLoader"
                    active: root.connection !== null
                    Layout.fillWidth: true
                    sourceComponent: ServerAddressField {
                        objectName: "serverAddressField"
                        connection: root.connection
                        editNote: "Changing the server signs you out."
                        accent: root.accent
                        textPrimary: root.textPrimary
                        textSecondary: root.textSecondary
                        errorColor: root.danger
                        okColor: root.success
                        fieldColor: root.fieldColor
                        fieldBorder: root.fieldBorder
                    }
                }
            }

            SectionTitle { text: "PERSONAL INFO" }
            Card {
                Label { text: "Your Name" }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    Layout.fillWidth: true
                    placeholderText: "e.g., Nira Tolan (optional)"
                    placeholderTextColor: root.textSecondary
                    text: root.profileManager.name
                    color: root.textPrimary
                    font.pixelSize: 13
                    leftPadding: 10
                    onTextEdited: root.profileManager.name = text
                    background: Rectangle {
                        radius: 7
                        color: root.fieldColor
                        border.width: 1
                        border.color: nameField.activeFocus ? root.accent : root.fieldBorder
                    }
                }
                Note { text: "Used when Add Context is empty (fallback)" }
            }

            SectionTitle { text: "CODING" }
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "Preferred Language"; Layout.fillWidth: true }
                        Note { text: "Default language for code solutions" }
                    }
                    ActionButton {
                        id: languageButton
                        objectName: "languageButton"
                        text: root.profileManager.preferredLanguage + "  ▾"
                        onClicked: languageMenu.popup(languageButton, languageButton.width - languageMenu.width, languageButton.height + 4)

                        Menu {
                            id: languageMenu
                            objectName: "languageMenu"
                            palette.window: "#1c262b"
                            palette.windowText: root.textPrimary
                            palette.midlight: root.surfaceHover
                            palette.dark: root.outline
                            palette.light: "#1c262b"
                            Repeater {
                                model: root.profileManager.languages
                                delegate: MenuItem {
                                    required property string modelData
                                    implicitHeight: 30
                                    font.pixelSize: 13
                                    text: modelData
                                    checkable: true
                                    checked: modelData === root.profileManager.preferredLanguage
                                    onTriggered: {
                                        // Picking the current entry again must not leave its mark cleared.
                                        checked = Qt.binding(() => modelData === root.profileManager.preferredLanguage);
                                        root.profileManager.preferredLanguage = modelData;
                                    }
                                }
                            }
                        }
                    }
                }
            }

            SectionTitle { text: "AUDIO"; visible: root.audioSources !== null }
            Card {
                visible: root.audioSources !== null
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "Listen To"; Layout.fillWidth: true }
                        Note { text: "A device or one application leaves other sounds out" }
                    }
                    ActionButton {
                        id: audioSourceButton
                        objectName: "audioSourceButton"
                        Layout.maximumWidth: 200
                        text: (root.audioSources ? root.audioSources.currentLabel : "") + "  ▾"
                        onClicked: audioSourceMenu.popup(audioSourceButton, audioSourceButton.width - audioSourceMenu.width, audioSourceButton.height + 4)

                        Menu {
                            id: audioSourceMenu
                            objectName: "audioSourceMenu"
                            palette.window: "#1c262b"
                            palette.windowText: root.textPrimary
                            palette.midlight: root.surfaceHover
                            palette.dark: root.outline
                            palette.light: "#1c262b"
                            Repeater {
                                model: root.audioSources
                                delegate: MenuItem {
                                    required property int index
                                    required property string label
                                    required property string iconName
                                    required property bool selected
                                    objectName: "audioSourceItem"
                                    implicitHeight: 30
                                    font.pixelSize: 13
                                    text: label
                                    icon.name: iconName
                                    checkable: true
                                    checked: selected
                                    onTriggered: {
                                        // Picking the current entry again must not leave its mark cleared.
                                        checked = Qt.binding(() => selected);
                                        root.audioSources.choose(index);
                                    }
                                }
                            }
                        }
                    }
                }
            }

            SectionTitle { text: "SHORTCUTS"; visible: root.shortcuts !== null }
            Card {
                visible: root.shortcuts !== null
                Note { text: "They work while another window, such as the call, has the keyboard. Click the keys of one, then press the new ones." }
                Note {
                    objectName: "shortcutsUnavailable"
                    visible: text.length > 0
                    text: shortcutList.unavailableText
                    color: root.warning
                }
                Repeater {
                    model: ShortcutListModel {
                        id: shortcutList
                        objectName: "shortcutList"
                        settings: root.shortcuts
                    }
                    delegate: ColumnLayout {
                        id: shortcutRow
                        required property int index
                        required property string title
                        required property string keysText
                        required property bool isSet
                        required property bool isRecording
                        required property string statusText
                        required property bool statusIsProblem
                        Layout.fillWidth: true
                        spacing: 3
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Label { text: shortcutRow.title; Layout.fillWidth: true; elide: Text.ElideRight }
                            ActionButton {
                                id: keysButton
                                objectName: "shortcutKeys"
                                text: shortcutRow.keysText
                                tint: shortcutRow.isRecording ? root.accent : root.textPrimary
                                onClicked: {
                                    if (shortcutRow.isRecording) {
                                        shortcutList.cancelRecording();
                                    } else {
                                        forceActiveFocus();
                                        shortcutList.startRecording(shortcutRow.index);
                                    }
                                }
                                // While recording, every key goes to the model, before the button's own.
                                Keys.onPressed: event => { event.accepted = shortcutList.keyPressed(event.key, event.modifiers) }
                                Keys.onShortcutOverride: event => { event.accepted = shortcutRow.isRecording }
                                onActiveFocusChanged: if (!activeFocus && shortcutRow.isRecording) shortcutList.cancelRecording()
                            }
                            ActionButton {
                                objectName: "removeShortcut"
                                visible: shortcutRow.isSet
                                text: "Remove"
                                tint: root.danger
                                onClicked: shortcutList.remove(shortcutRow.index)
                            }
                        }
                        Note {
                            objectName: "shortcutStatus"
                            visible: text.length > 0
                            text: shortcutRow.statusText
                            color: shortcutRow.statusIsProblem ? root.warning : root.textSecondary
                        }
                        Note {
                            objectName: "shortcutError"
                            visible: shortcutRow.isRecording && text.length > 0
                            text: shortcutList.recordingError
                            color: root.danger
                        }
                    }
                }
                ActionButton {
                    objectName: "restoreShortcuts"
                    Layout.fillWidth: true
                    text: "Restore Default Shortcuts"
                    onClicked: shortcutList.restoreDefaults()
                }
            }

            SectionTitle { text: "RESUME" }
            Card {
                Label { text: "Default Resume" }
                Note { text: "Used as default context for all interviews" }

                // A saved resume.
                RowLayout {
                    objectName: "savedResume"
                    visible: root.profileManager.hasResumeText
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: "✓"
                        color: root.success
                        font.pixelSize: 16
                        font.bold: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: "Resume Saved"
                            color: root.textPrimary
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "resumeSummary"
                            text: form.resumeSummary
                            color: root.textSecondary
                            font.pixelSize: 11
                        }
                    }
                    ActionButton {
                        objectName: "removeResume"
                        text: "Remove resume"
                        tint: root.danger
                        onClicked: root.profileManager.removeDefaultResume()
                    }
                }

                // No resume yet: upload or paste.
                RowLayout {
                    objectName: "resumeChoices"
                    visible: !root.profileManager.hasResumeText && !form.showPasteMode
                    Layout.fillWidth: true
                    spacing: 8
                    ActionButton {
                        objectName: "uploadResume"
                        Layout.fillWidth: true
                        filled: true
                        enabled: !root.profileManager.isExtractingResume
                        text: root.profileManager.isExtractingResume ? "Reading…" : "Upload PDF / DOCX / TXT"
                        onClicked: resumeDialog.open()
                    }
                    ActionButton {
                        objectName: "pasteInstead"
                        Layout.fillWidth: true
                        text: "Paste text instead"
                        onClicked: form.enterPasteMode()
                    }
                }

                // Paste mode.
                ColumnLayout {
                    objectName: "pasteEditor"
                    visible: !root.profileManager.hasResumeText && form.showPasteMode
                    Layout.fillWidth: true
                    spacing: 8
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 140
                        TextArea {
                            id: pasteArea
                            objectName: "pasteArea"
                            placeholderText: "Paste your resume text here..."
                            placeholderTextColor: root.textSecondary
                            text: form.pasteBuffer
                            onTextChanged: if (text !== form.pasteBuffer) form.pasteBuffer = text
                            wrapMode: TextArea.Wrap
                            color: root.textPrimary
                            font.pixelSize: 12
                            background: Rectangle {
                                radius: 7
                                color: root.fieldColor
                                border.width: 1
                                border.color: pasteArea.activeFocus ? root.accent : root.fieldBorder
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        ActionButton {
                            objectName: "cancelPaste"
                            text: "Cancel"
                            onClicked: form.cancelPasteMode()
                        }
                        ActionButton {
                            objectName: "savePaste"
                            text: "Save Resume"
                            filled: true
                            onClicked: form.savePastedResume()
                        }
                    }
                }

                // The last upload failed.
                ColumnLayout {
                    objectName: "resumeErrorBox"
                    visible: root.profileManager.resumeError.length > 0
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        text: "⚠ Could not read that PDF"
                        color: root.warning
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Note {
                        objectName: "resumeErrorText"
                        text: root.profileManager.resumeError
                        color: root.danger
                    }
                    Note { text: "Use \"Paste text instead\" to enter your resume manually." }
                }
            }

            Card {
                Layout.topMargin: 6
                ActionButton {
                    objectName: "resetGuides"
                    Layout.fillWidth: true
                    text: "Reset Mode Instructions"
                    onClicked: root.profileManager.resetModeInstructions()
                }
                Note { text: "Re-show all guides"; horizontalAlignment: Text.AlignHCenter }
                ActionButton {
                    objectName: "resetButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: "Reset"
                    tint: root.danger
                    onClicked: form.requestReset()
                }
            }
        }
    }

    SequentialAnimation {
        id: resetAnimation
        NumberAnimation { target: sections; property: "opacity"; to: 0.3; duration: 120 }
        ScriptAction { script: form.confirmReset() }
        NumberAnimation { target: sections; property: "opacity"; to: 1; duration: 200 }
    }

    FileDialog {
        id: resumeDialog
        objectName: "resumeDialog"
        parentWindow: root.Window.window
        fileMode: FileDialog.OpenFile
        title: "Select your default resume (PDF, DOCX, or TXT)"
        nameFilters: root.profileManager.resumeNameFilters
        onAccepted: root.profileManager.importDefaultResume(selectedFile)
    }

    // "Reset Settings?" — a tap outside the box closes it.
    Item {
        objectName: "resetDialog"
        anchors.fill: parent
        visible: form.showResetConfirmation
        z: 100

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.55)
            MouseArea {
                anchors.fill: parent
                onClicked: form.cancelReset()
                onWheel: wheel => wheel.accepted = true
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 320)
            height: dialogContent.implicitHeight + 40
            radius: 12
            color: "#172025"
            border.width: 1
            border.color: root.outline
            MouseArea { anchors.fill: parent }

            ColumnLayout {
                id: dialogContent
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    text: "Reset Settings?"
                    color: root.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    Layout.fillWidth: true
                    text: "This will restore all settings to defaults"
                    color: root.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    spacing: 10
                    ActionButton {
                        objectName: "cancelReset"
                        text: "Cancel"
                        implicitWidth: 120
                        onClicked: form.cancelReset()
                    }
                    ActionButton {
                        objectName: "confirmReset"
                        text: "Reset to Defaults"
                        implicitWidth: 120
                        palette.buttonText: "white"
                        background: Rectangle { radius: 7; color: "#e35d5d" }
                        onClicked: resetAnimation.restart()
                    }
                }
            }
        }
    }
}
