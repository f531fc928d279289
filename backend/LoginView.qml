import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Backend

// The panel's content while nobody is logged in. Every rule lives in LoginFormModel.
FocusScope {
    id: root

    required property AuthManager authManager
    required property BackendAPIClient client
    // Where the service is; the form shows it (and lets it be changed) when given.
    property BackendConnection connection: null

    signal minimizeRequested()
    signal quitRequested()

    readonly property color accent: "#2dd4bf"
    readonly property color accentPressed: "#14b8a6"
    readonly property color textPrimary: "#eef7f7"
    readonly property color textSecondary: "#93a6ab"
    readonly property color fieldColor: Qt.rgba(1, 1, 1, 0.06)
    readonly property color fieldBorder: Qt.rgba(1, 1, 1, 0.14)
    readonly property color errorColor: "#ff7a7a"
    readonly property color okColor: "#34d399"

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

    component IconButton: AbstractButton {
        id: iconButton
        property string glyph
        property string tip
        property color tint: root.textSecondary
        implicitWidth: 28
        implicitHeight: 28
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: tip
        background: Rectangle {
            radius: 14
            color: iconButton.pressed ? Qt.rgba(1, 1, 1, 0.18)
                                      : iconButton.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
        }
        contentItem: Text {
            text: iconButton.glyph
            color: iconButton.hovered ? root.textPrimary : iconButton.tint
            font.pixelSize: 17
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    component TabButton: AbstractButton {
        id: tab
        property bool selected
        Layout.fillWidth: true
        implicitHeight: 34
        hoverEnabled: true
        background: Rectangle {
            radius: 8
            color: tab.selected ? root.accent : tab.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        }
        contentItem: Text {
            text: tab.text
            color: tab.selected ? "#06211e" : root.textSecondary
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
        color: root.textPrimary
        placeholderTextColor: root.textSecondary
        selectionColor: root.accent
        selectedTextColor: "#06211e"
        font.pixelSize: 14
        leftPadding: 12
        rightPadding: 12 + (isSecure ? 30 : 0) + trailingSlot.width
        echoMode: isSecure && !showPassword ? TextInput.Password : TextInput.Normal
        onAccepted: root.submitIfReady()
        background: Rectangle {
            radius: 8
            color: root.fieldColor
            border.width: 1
            border.color: field.activeFocus ? root.accent : root.fieldBorder
        }
        Row {
            id: trailingSlot
            anchors.right: eye.visible ? eye.left : parent.right
            anchors.rightMargin: eye.visible ? 2 : 10
            anchors.verticalCenter: parent.verticalCenter
        }
        AbstractButton {
            id: eye
            visible: field.isSecure
            width: 28
            height: 28
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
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
        Text {
            text: parent.label
            color: parent.met ? root.okColor : root.textSecondary
            font.pixelSize: 12
        }
    }

    component LinkButton: AbstractButton {
        id: link
        hoverEnabled: true
        Layout.alignment: Qt.AlignHCenter
        contentItem: Text {
            text: link.text
            color: link.enabled ? (link.hovered ? root.textPrimary : root.accent) : root.textSecondary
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
                        color: root.textPrimary
                        font.pixelSize: 24
                        font.weight: Font.Bold
                    }
                    Text {
                        text: "AI"
                        color: root.accent
                        font.pixelSize: 24
                        font.weight: Font.Light
                    }
                }
                Text {
                    text: "Interview Copilot"
                    color: root.textSecondary
                    font.pixelSize: 12
                    font.letterSpacing: 0.6
                }
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "minimizeButton"
                glyph: "−"
                tip: "Minimize"
                onClicked: root.minimizeRequested()
            }
            IconButton {
                objectName: "quitButton"
                glyph: "✕"
                tip: "Quit ZazizeRU"
                tint: root.errorColor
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
            color: Qt.rgba(1, 1, 1, 0.05)
            border.color: Qt.rgba(1, 1, 1, 0.08)
            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                TabButton {
                    objectName: "loginTab"
                    text: "Log In"
                    selected: !form.isSignupMode
                    onClicked: form.selectMode(false)
                }
                TabButton {
                    objectName: "signupTab"
                    text: "Sign Up"
                    selected: form.isSignupMode
                    onClicked: form.selectMode(true)
                }
            }
        }

        // The second step of a forgotten password: the code from the mail and a new password.
        Text {
            objectName: "resetTitle"
            visible: form.isResetStep
            Layout.fillWidth: true
            text: "Reset Password"
            color: root.textPrimary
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
                placeholderText: "Reset code from the mail"
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                text: form.resetCode
                onTextEdited: form.resetCode = text
            }
            AuthField {
                objectName: "newPasswordField"
                placeholderText: "New Password"
                isSecure: true
                text: form.newPassword
                onTextEdited: form.newPassword = text
            }
            AuthField {
                objectName: "confirmNewPasswordField"
                placeholderText: "Confirm New Password"
                isSecure: true
                text: form.confirmNewPassword
                onTextEdited: form.confirmNewPassword = text
            }
            ColumnLayout {
                spacing: 4
                Layout.leftMargin: 4
                Requirement {
                    met: form.newPasswordLongEnough
                    label: "6+ characters"
                }
                Requirement {
                    met: form.newPasswordsMatch
                    label: "Passwords match"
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
                placeholderText: "Email"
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
                    placeholderText: "Username (unique, permanent)"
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
                            palette.dark: root.accent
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
                Text {
                    objectName: "usernameStatusText"
                    visible: text.length > 0
                    text: form.usernameStatus === LoginFormModel.Available ? "Username is available"
                        : form.usernameStatus === LoginFormModel.Taken ? "Username already taken"
                        : form.usernameStatus === LoginFormModel.Invalid ? form.usernameRule : ""
                    color: form.usernameStatus === LoginFormModel.Available ? root.okColor : root.errorColor
                    font.pixelSize: 12
                    leftPadding: 4
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }

            AuthField {
                objectName: "passwordField"
                placeholderText: "Password"
                isSecure: true
                text: form.password
                onTextEdited: form.password = text
            }

            AuthField {
                objectName: "confirmPasswordField"
                visible: form.isSignupMode
                placeholderText: "Confirm Password"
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
                    label: "6+ characters"
                }
                Requirement {
                    met: form.passwordsMatch
                    label: "Passwords match"
                }
            }
        }

        Item { Layout.preferredHeight: 14 }

        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            visible: form.errorMessage.length > 0
            text: form.errorMessage
            color: root.errorColor
            font.pixelSize: 13
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            bottomPadding: 6
        }
        Text {
            objectName: "infoText"
            Layout.fillWidth: true
            visible: form.infoMessage.length > 0
            text: form.infoMessage
            color: root.accent
            font.pixelSize: 13
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            bottomPadding: 6
        }

        AbstractButton {
            id: submitButton
            objectName: "submitButton"
            Layout.fillWidth: true
            implicitHeight: 44
            enabled: form.isResetStep ? form.canSubmitReset : form.canSubmit
            hoverEnabled: true
            onClicked: form.isResetStep ? form.submitPasswordReset() : form.submit()
            background: Rectangle {
                radius: 10
                color: !submitButton.enabled ? Qt.rgba(0.18, 0.83, 0.75, 0.28)
                     : submitButton.pressed ? root.accentPressed
                     : submitButton.hovered ? Qt.lighter(root.accent, 1.08) : root.accent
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
                        text: form.isResetStep ? (form.isResettingPassword ? "Saving..." : "Set New Password")
                            : form.isLoading ? "Connecting..." : form.isSignupMode ? "Create Account" : "Log In"
                        color: submitButton.enabled || form.isLoading || form.isResettingPassword
                               ? "#06211e" : Qt.rgba(1, 1, 1, 0.55)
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
            text: form.isSendingReset ? "Sending..." : "Forgot password?"
            onClicked: form.requestPasswordReset()
        }

        LinkButton {
            objectName: "backToLoginLink"
            visible: form.isResetStep
            text: "Back to Log In"
            onClicked: form.leaveResetStep()
        }

        Item { Layout.fillHeight: true }

        LinkButton {
            objectName: "modeSwitchLink"
            visible: !form.isResetStep
            text: form.isSignupMode ? "Already have an account? Log In" : "Don't have an account? Sign Up"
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
                accent: root.accent
                textPrimary: root.textPrimary
                textSecondary: root.textSecondary
                errorColor: root.errorColor
                okColor: root.okColor
            }
        }
    }
}
