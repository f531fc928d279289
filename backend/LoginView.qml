import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Backend
import ZazizeRU.Theme

// The panel's content while nobody is logged in. Every rule lives in LoginFormModel.
FocusScope {
    id: root

    required property AuthManager authManager
    required property BackendAPIClient client
    // Where the service is; the form shows it (and lets it be changed) when given.
    property BackendConnection connection: null

    signal minimizeRequested()
    signal quitRequested()


    // Exposed for tests and for the panel that hosts the form.
    readonly property alias form: form

    LoginFormModel {
        id: form
        authManager: root.authManager
        client: root.client
    }

    Component.onCompleted: form.wakeBackend()

    // Return in a field submits the step on screen, under the same condition as its button.
    function submitIfReady() {
        if (form.isResetStep) {
            if (form.canSubmitReset)
                form.submitPasswordReset();
        } else if (form.canSubmit) {
            form.submit();
        }
    }

    component IconButton: KeyButton {
        id: iconButton
        property string glyph
        property string tip
        property color tint: Theme.textSecondary
        implicitWidth: 28
        implicitHeight: 28
        hoverEnabled: true
        // The glyph is no word: the help text names the button.
        Accessible.name: tip
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: tip
        background: Rectangle {
            radius: 14
            color: iconButton.pressed ? Theme.surfacePressed
                                      : iconButton.hovered ? Theme.surfaceHover : "transparent"
        }
        contentItem: Text {
            text: iconButton.glyph
            color: iconButton.hovered ? Theme.textPrimary : iconButton.tint
            font.pixelSize: 17
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A tab is a button that reads as checked while its form is showing (a page tab would have no
    // press action for assistive technology).
    component ModeTab: KeyButton {
        id: tab
        property bool selected
        checked: selected
        Accessible.description: qsTr("Tab")
        Layout.fillWidth: true
        implicitHeight: 34
        hoverEnabled: true
        background: Rectangle {
            radius: 8
            color: tab.selected ? Theme.accent : tab.hovered ? Theme.surfaceHover : "transparent"
        }
        contentItem: Text {
            text: tab.text
            color: tab.selected ? Theme.textOnAccent : Theme.textSecondary
            font.pixelSize: 14
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    component AuthField: TextField {
        id: field
        property bool isSecure: false
        property bool showPassword: false
        property alias trailing: trailingSlot.data
        Layout.fillWidth: true
        implicitHeight: 40
        // A field without a label is named by what it asks for. (Qt gives a field with hidden
        // text no name on the accessibility bus; it keeps the placeholder as its description.)
        Accessible.name: placeholderText
        color: Theme.textPrimary
        placeholderTextColor: Theme.textSecondary
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnAccent
        font.pixelSize: 14
        leftPadding: 12
        rightPadding: 12 + (isSecure ? 30 : 0) + trailingSlot.width
        echoMode: isSecure && !showPassword ? TextInput.Password : TextInput.Normal
        onAccepted: root.submitIfReady()
        background: Rectangle {
            radius: 8
            color: Theme.field
            border.width: 1
            border.color: field.activeFocus ? Theme.accent : Theme.fieldOutline
        }
        Row {
            id: trailingSlot
            anchors.right: eye.visible ? eye.left : parent.right
            anchors.rightMargin: eye.visible ? 2 : 10
            anchors.verticalCenter: parent.verticalCenter
        }
        KeyButton {
            id: eye
            visible: field.isSecure
            width: 28
            height: 28
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: field.showPassword ? qsTr("Hide password") : qsTr("Show password")
            onClicked: field.showPassword = !field.showPassword
            contentItem: Image {
                source: field.showPassword ? "icons/eye-slash.svg" : "icons/eye.svg"
                sourceSize: Qt.size(18, 18)
                fillMode: Image.PreserveAspectFit
                opacity: eye.hovered ? 0.95 : 0.6
            }
            background: null
        }
    }

    component Requirement: RowLayout {
        property bool met
        property string label
        spacing: 6
        Image {
            objectName: "requirementIcon"
            source: parent.met ? "icons/checkmark-circle.svg" : "icons/circle.svg"
            sourceSize: Qt.size(14, 14)
        }
        Label {
            text: parent.label
            color: parent.met ? Theme.success : Theme.textSecondary
            font.pixelSize: 12
        }
    }

    component LinkButton: KeyButton {
        id: link
        hoverEnabled: true
        Layout.alignment: Qt.AlignHCenter
        contentItem: Text {
            text: link.text
            color: link.enabled ? (link.hovered ? Theme.textPrimary : Theme.accent) : Theme.textSecondary
            font.pixelSize: 13
            font.underline: link.hovered
        }
        background: null
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 0

        // Header: title, subtitle, minimize and quit.
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            ColumnLayout {
                spacing: 0
                Row {
                    spacing: 3
                    Text {
                        text: "Ostrel"
                        color: Theme.textPrimary
                        font.pixelSize: 24
                        font.weight: Font.Bold
                    }
                    Text {
                        text: "AI"
                        color: Theme.accent
                        font.pixelSize: 24
                        font.weight: Font.Light
                    }
                }
                Label {
                    text: qsTr("Interview Copilot")
                    color: Theme.textSecondary
                    font.pixelSize: 12
                    font.letterSpacing: 0.6
                }
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "minimizeButton"
                glyph: "−"
                tip: qsTr("Minimize")
                onClicked: root.minimizeRequested()
            }
            IconButton {
                objectName: "quitButton"
                glyph: "✕"
                tip: qsTr("Quit ZazizeRU")
                tint: Theme.danger
                onClicked: root.quitRequested()
            }
        }

        // The form sits a little above the middle; the switch link stays at the bottom.
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 22
            Layout.maximumHeight: 64
        }

        // Mode tabs.
        Rectangle {
            visible: !form.isResetStep
            Layout.fillWidth: true
            implicitHeight: 42
            radius: 10
            color: Theme.surface
            border.color: Theme.surfaceHover
            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                ModeTab {
                    objectName: "loginTab"
                    text: qsTr("Log In")
                    selected: !form.isSignupMode
                    onClicked: form.selectMode(false)
                }
                ModeTab {
                    objectName: "signupTab"
                    text: qsTr("Sign Up")
                    selected: form.isSignupMode
                    onClicked: form.selectMode(true)
                }
            }
        }

        // The second step of a forgotten password: the code from the mail and a new password.
        Label {
            objectName: "resetTitle"
            visible: form.isResetStep
            Layout.fillWidth: true
            text: qsTr("Reset Password")
            color: Theme.textPrimary
            font.pixelSize: 17
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
        }

        Item { Layout.preferredHeight: 18 }

        ColumnLayout {
            objectName: "resetFields"
            visible: form.isResetStep
            Layout.fillWidth: true
            spacing: 10

            AuthField {
                objectName: "resetCodeField"
                placeholderText: qsTr("Reset code from the mail")
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                text: form.resetCode
                onTextEdited: form.resetCode = text
            }
            AuthField {
                objectName: "newPasswordField"
                placeholderText: qsTr("New Password")
                isSecure: true
                text: form.newPassword
                onTextEdited: form.newPassword = text
            }
            AuthField {
                objectName: "confirmNewPasswordField"
                placeholderText: qsTr("Confirm New Password")
                isSecure: true
                text: form.confirmNewPassword
                onTextEdited: form.confirmNewPassword = text
            }
            ColumnLayout {
                spacing: 4
                Layout.leftMargin: 4
                Requirement {
                    met: form.newPasswordLongEnough
                    label: qsTr("6+ characters")
                }
                Requirement {
                    met: form.newPasswordsMatch
                    label: qsTr("Passwords match")
                }
            }
        }

        ColumnLayout {
            objectName: "loginFields"
            visible: !form.isResetStep
            Layout.fillWidth: true
            spacing: 10

            AuthField {
                objectName: "emailField"
                placeholderText: qsTr("Email")
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: form.email
                onTextEdited: form.email = text
                focus: true
            }

            ColumnLayout {
                visible: form.isSignupMode
                Layout.fillWidth: true
                spacing: 4
                AuthField {
                    objectName: "usernameField"
                    placeholderText: qsTr("Username (unique, permanent)")
                    inputMethodHints: Qt.ImhNoAutoUppercase
                    text: form.username
                    onTextEdited: form.username = text
                    trailing: [
                        BusyIndicator {
                            visible: running
                            running: form.usernameStatus === LoginFormModel.Checking
                            width: 18
                            height: 18
                            padding: 0
                            palette.dark: Theme.accent
                        },
                        Image {
                            objectName: "usernameStatusIcon"
                            visible: form.usernameStatus === LoginFormModel.Available
                                     || form.usernameStatus === LoginFormModel.Taken
                                     || form.usernameStatus === LoginFormModel.Invalid
                            source: form.usernameStatus === LoginFormModel.Available ? "icons/checkmark-circle.svg"
                                                                                     : "icons/xmark-circle.svg"
                            sourceSize: Qt.size(18, 18)
                        }
                    ]
                }
                Label {
                    objectName: "usernameStatusText"
                    visible: text.length > 0
                    text: form.usernameStatus === LoginFormModel.Available ? qsTr("Username is available")
                        : form.usernameStatus === LoginFormModel.Taken ? qsTr("Username already taken")
                        : form.usernameStatus === LoginFormModel.Invalid ? form.usernameRule : ""
                    color: form.usernameStatus === LoginFormModel.Available ? Theme.success : Theme.danger
                    font.pixelSize: 12
                    leftPadding: 4
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }

            AuthField {
                objectName: "passwordField"
                placeholderText: qsTr("Password")
                isSecure: true
                text: form.password
                onTextEdited: form.password = text
            }

            AuthField {
                objectName: "confirmPasswordField"
                visible: form.isSignupMode
                placeholderText: qsTr("Confirm Password")
                isSecure: true
                text: form.confirmPassword
                onTextEdited: form.confirmPassword = text
            }

            ColumnLayout {
                visible: form.isSignupMode
                spacing: 4
                Layout.leftMargin: 4
                Requirement {
                    met: form.passwordLongEnough
                    label: qsTr("6+ characters")
                }
                Requirement {
                    met: form.passwordsMatch
                    label: qsTr("Passwords match")
                }
            }
        }

        Item { Layout.preferredHeight: 14 }

        Label {
            objectName: "errorText"
            Layout.fillWidth: true
            visible: form.errorMessage.length > 0
            text: form.errorMessage
            color: Theme.danger
            font.pixelSize: 13
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            bottomPadding: 6
        }
        Label {
            objectName: "infoText"
            Layout.fillWidth: true
            visible: form.infoMessage.length > 0
            text: form.infoMessage
            color: Theme.accent
            font.pixelSize: 13
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            bottomPadding: 6
        }

        KeyButton {
            id: submitButton
            objectName: "submitButton"
            Layout.fillWidth: true
            implicitHeight: 44
            enabled: form.isResetStep ? form.canSubmitReset : form.canSubmit
            text: form.isResetStep ? (form.isResettingPassword ? qsTr("Saving...") : qsTr("Set New Password"))
                : form.isLoading ? qsTr("Connecting...") : form.isSignupMode ? qsTr("Create Account") : qsTr("Log In")
            hoverEnabled: true
            onClicked: form.isResetStep ? form.submitPasswordReset() : form.submit()
            background: Rectangle {
                radius: 10
                color: !submitButton.enabled ? Theme.accentDim
                     : submitButton.pressed ? Theme.accentPressed
                     : submitButton.hovered ? Qt.lighter(Theme.accent, 1.08) : Theme.accent
            }
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator {
                        visible: form.isLoading || form.isResettingPassword
                        running: visible
                        width: 18
                        height: 18
                        padding: 0
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "submitLabel"
                        text: submitButton.text
                        color: submitButton.enabled || form.isLoading || form.isResettingPassword
                               ? Theme.textOnAccent : Theme.textDisabled
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        Item { Layout.preferredHeight: 14 }

        LinkButton {
            objectName: "forgotPasswordLink"
            visible: !form.isSignupMode && !form.isResetStep
            enabled: !form.isSendingReset
            text: form.isSendingReset ? qsTr("Sending...") : qsTr("Forgot password?")
            onClicked: form.requestPasswordReset()
        }

        LinkButton {
            objectName: "backToLoginLink"
            visible: form.isResetStep
            text: qsTr("Back to Log In")
            onClicked: form.leaveResetStep()
        }

        Item { Layout.fillHeight: true }

        LinkButton {
            objectName: "modeSwitchLink"
            visible: !form.isResetStep
            text: form.isSignupMode ? qsTr("Already have an account? Log In") : qsTr("Don't have an account? Sign Up")
            onClicked: form.toggleMode()
        }

        Loader {
            objectName: "serverAddressLoader"
            active: root.connection !== null
            visible: active
            Layout.fillWidth: true
            Layout.topMargin: 10
            sourceComponent: ServerAddressField {
                objectName: "serverAddressField"
                connection: root.connection
            }
        }
    }
}
