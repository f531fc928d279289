import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import ZazizeRU.Backend
import ZazizeRU.Context
import ZazizeRU.Theme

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
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.textSecondary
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
        color: Theme.surface
        border.width: 1
        border.color: Theme.panelOutline
        ColumnLayout {
            id: inner
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
        }
    }
    component Label: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.textPrimary
        font.pixelSize: 13
        font.weight: Font.Medium
    }
    component Note: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component ActionButton: Button {
        id: action
        property color tint: Theme.textPrimary
        property bool filled: false
        implicitHeight: 28
        font.pixelSize: 12
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: action.clicked()
        Keys.onEnterPressed: action.clicked()
        Accessible.onPressAction: action.clicked()
        FocusMark {
            control: action
        }
        palette.buttonText: filled ? Theme.textOnAccent : tint
        background: Rectangle {
            radius: 7
            color: action.filled ? (action.pressed ? Theme.accentPressed : Theme.accent)
                                 : (action.pressed || action.hovered ? Theme.surfaceHover : Theme.surface)
            border.width: action.filled ? 0 : 1
            border.color: Theme.panelOutline
        }
    }

    RowLayout {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        KeyButton {
            id: backButton
            objectName: "backButton"
            Accessible.name: ToolTip.text
            implicitWidth: 28
            implicitHeight: 28
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 400
            ToolTip.text: qsTr("Back")
            onClicked: root.back()
            background: Rectangle {
                radius: 14
                color: backButton.pressed ? Theme.surfacePressed : backButton.hovered ? Theme.surfaceHover : "transparent"
            }
            contentItem: Text {
                text: "‹"
                color: Theme.textPrimary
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
                text: qsTr("Settings")
                color: Theme.textPrimary
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                text: qsTr("Your interview defaults")
                color: Theme.textSecondary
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
        ScrollBar.vertical: ScrollBar {
            Accessible.name: qsTr("Settings")
        }

        ColumnLayout {
            id: sections
            x: 14
            width: scroller.width - 28
            spacing: 8

            Behavior on opacity { NumberAnimation { duration: 200 } }

            SectionTitle { text: qsTr("ACCOUNT") }
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: qsTr("Email") }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "emailValue"
                        text: form.emailText
                        color: Theme.textSecondary
                        font.pixelSize: 13
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 260
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: qsTr("Username") }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "usernameValue"
                        text: form.usernameText
                        color: Theme.textSecondary
                        font.pixelSize: 13
                    }
                }
                ActionButton {
                    objectName: "logOutButton"
                    text: qsTr("Log Out")
                    tint: Theme.danger
                    Layout.fillWidth: true
                    onClicked: form.logOut()
                }
            }

            SectionTitle {
                visible: root.connection !== null
                text: qsTr("SERVER")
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
                        editNote: qsTr("Changing the server signs you out.")
                    }
                }
            }

            SectionTitle { text: qsTr("PERSONAL INFO") }
            Card {
                Label {
                    id: nameLabel
                    text: qsTr("Your Name")
                }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    Accessible.name: nameLabel.text
                    Layout.fillWidth: true
                    placeholderText: qsTr("e.g., Nira Tolan (optional)")
                    placeholderTextColor: Theme.textSecondary
                    text: root.profileManager.name
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    leftPadding: 10
                    onTextEdited: root.profileManager.name = text
                    background: Rectangle {
                        radius: 7
                        color: Theme.field
                        border.width: 1
                        border.color: nameField.activeFocus ? Theme.accent : Theme.fieldOutline
                    }
                }
                Note { text: qsTr("Used when Add Context is empty (fallback)") }
            }

            SectionTitle { text: qsTr("CODING") }
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: qsTr("Preferred Language"); Layout.fillWidth: true }
                        Note { text: qsTr("Default language for code solutions") }
                    }
                    ActionButton {
                        id: languageButton
                        objectName: "languageButton"
                        text: root.profileManager.preferredLanguage + "  ▾"
                        onClicked: languageMenu.popup(languageButton, languageButton.width - languageMenu.width, languageButton.height + 4)

                        Menu {
                            id: languageMenu
                            objectName: "languageMenu"
                            palette.window: Theme.popup
                            palette.windowText: Theme.textPrimary
                            palette.midlight: Theme.surfaceHover
                            palette.dark: Theme.panelOutline
                            palette.light: Theme.popup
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

            SectionTitle { text: qsTr("AUDIO"); visible: root.audioSources !== null }
            Card {
                visible: root.audioSources !== null
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: qsTr("Listen To"); Layout.fillWidth: true }
                        Note { text: qsTr("A device or one application leaves other sounds out") }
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
                            palette.window: Theme.popup
                            palette.windowText: Theme.textPrimary
                            palette.midlight: Theme.surfaceHover
                            palette.dark: Theme.panelOutline
                            palette.light: Theme.popup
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

            SectionTitle { text: qsTr("SHORTCUTS"); visible: root.shortcuts !== null }
            Card {
                visible: root.shortcuts !== null
                Note { text: qsTr("They work while another window, such as the call, has the keyboard. Click the keys of one, then press the new ones.") }
                Note {
                    objectName: "shortcutsUnavailable"
                    visible: text.length > 0
                    text: shortcutList.unavailableText
                    color: Theme.warning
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
                                tint: shortcutRow.isRecording ? Theme.accent : Theme.textPrimary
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
                                text: qsTr("Remove")
                                tint: Theme.danger
                                onClicked: shortcutList.remove(shortcutRow.index)
                            }
                        }
                        Note {
                            objectName: "shortcutStatus"
                            visible: text.length > 0
                            text: shortcutRow.statusText
                            color: shortcutRow.statusIsProblem ? Theme.warning : Theme.textSecondary
                        }
                        Note {
                            objectName: "shortcutError"
                            visible: shortcutRow.isRecording && text.length > 0
                            text: shortcutList.recordingError
                            color: Theme.danger
                        }
                    }
                }
                ActionButton {
                    objectName: "restoreShortcuts"
                    Layout.fillWidth: true
                    text: qsTr("Restore Default Shortcuts")
                    onClicked: shortcutList.restoreDefaults()
                }
            }

            SectionTitle { text: qsTr("RESUME") }
            Card {
                Label { text: qsTr("Default Resume") }
                Note { text: qsTr("Used as default context for all interviews") }

                // A saved resume.
                RowLayout {
                    objectName: "savedResume"
                    visible: root.profileManager.hasResumeText
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: "✓"
                        color: Theme.success
                        font.pixelSize: 16
                        font.bold: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Resume Saved")
                            color: Theme.textPrimary
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "resumeSummary"
                            text: form.resumeSummary
                            color: Theme.textSecondary
                            font.pixelSize: 11
                        }
                    }
                    ActionButton {
                        objectName: "removeResume"
                        text: qsTr("Remove resume")
                        tint: Theme.danger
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
                        text: root.profileManager.isExtractingResume ? qsTr("Reading…") : qsTr("Upload PDF / DOCX / TXT")
                        onClicked: resumeDialog.open()
                    }
                    ActionButton {
                        objectName: "pasteInstead"
                        Layout.fillWidth: true
                        text: qsTr("Paste text instead")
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
                            placeholderText: qsTr("Paste your resume text here...")
                            placeholderTextColor: Theme.textSecondary
                            text: form.pasteBuffer
                            onTextChanged: if (text !== form.pasteBuffer) form.pasteBuffer = text
                            wrapMode: TextArea.Wrap
                            color: Theme.textPrimary
                            font.pixelSize: 12
                            background: Rectangle {
                                radius: 7
                                color: Theme.field
                                border.width: 1
                                border.color: pasteArea.activeFocus ? Theme.accent : Theme.fieldOutline
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        ActionButton {
                            objectName: "cancelPaste"
                            text: qsTr("Cancel")
                            onClicked: form.cancelPasteMode()
                        }
                        ActionButton {
                            objectName: "savePaste"
                            text: qsTr("Save Resume")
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
                        text: qsTr("⚠ Could not read that PDF")
                        color: Theme.warning
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Note {
                        objectName: "resumeErrorText"
                        text: root.profileManager.resumeError
                        color: Theme.danger
                    }
                    Note { text: qsTr("Use \"Paste text instead\" to enter your resume manually.") }
                }
            }

            Card {
                Layout.topMargin: 6
                ActionButton {
                    objectName: "resetGuides"
                    Layout.fillWidth: true
                    text: qsTr("Reset Mode Instructions")
                    onClicked: root.profileManager.resetModeInstructions()
                }
                Note { text: qsTr("Re-show all guides"); horizontalAlignment: Text.AlignHCenter }
                ActionButton {
                    objectName: "resetButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: qsTr("Reset")
                    tint: Theme.danger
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
        title: qsTr("Select your default resume (PDF, DOCX, or TXT)")
        nameFilters: root.profileManager.resumeNameFilters
        onAccepted: root.profileManager.importDefaultResume(selectedFile)
    }

    // "Reset Settings?" — a tap outside the box closes it.
    Item {
        objectName: "resetDialog"
        anchors.fill: parent
        visible: form.showResetConfirmation
        z: 100
        Accessible.role: Accessible.Dialog
        Accessible.name: resetTitle.text
        Accessible.description: resetMessage.text
        onVisibleChanged: if (visible) forceActiveFocus()
        Keys.onEscapePressed: form.cancelReset()

        Rectangle {
            anchors.fill: parent
            color: Theme.scrim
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
            color: Theme.card
            border.width: 1
            border.color: Theme.panelOutline
            MouseArea { anchors.fill: parent }

            ColumnLayout {
                id: dialogContent
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 10
                Text {
                    id: resetTitle
                    Layout.fillWidth: true
                    text: qsTr("Reset Settings?")
                    color: Theme.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    id: resetMessage
                    Layout.fillWidth: true
                    text: qsTr("This will restore all settings to defaults")
                    color: Theme.textSecondary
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
                        text: qsTr("Cancel")
                        implicitWidth: 120
                        onClicked: form.cancelReset()
                    }
                    ActionButton {
                        objectName: "confirmReset"
                        text: qsTr("Reset to Defaults")
                        implicitWidth: 120
                        palette.buttonText: Theme.textOnDanger
                        background: Rectangle { radius: 7; color: Theme.dangerFill }
                        onClicked: resetAnimation.restart()
                    }
                }
            }
        }
    }
}
