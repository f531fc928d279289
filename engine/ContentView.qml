import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Theme

// The main overlay while signed in: the header, the live interview and its guides and dialogs.
// Every rule lives in InterviewController; this file lays out its state and calls its actions.
FocusScope {
    id: root

    required property InterviewController controller
    // Handed to the settings page (sign-out and the account line).
    property QtObject authManager: null
    // Where the service is: its model's absence is shown here, its address on the settings page.
    property QtObject connection: null
    // Handed to the settings page (the global shortcuts).
    property QtObject shortcuts: null

    // "main", "history" or "settings".
    property string page: "main"

    readonly property bool isLive: controller.isInterviewActive

    signal minimizeRequested()
    signal quitRequested()

    implicitWidth: 450
    implicitHeight: 650

    Component.onCompleted: controller.setupView()

    // The pages are loaded by file, not by type: naming their types here would load them, and
    // the file-dialog module they use, with this view at start.
    function showPage(name) {
        if (name === "history") {
            pageLoader.setSource("qrc:/qt/qml/ZazizeRU/History/ChatHistoryView.qml",
                                 { "sessionManager": root.controller.sessionManager });
        } else if (name === "settings") {
            pageLoader.setSource("qrc:/qt/qml/ZazizeRU/Context/SettingsView.qml", {
                "profileManager": root.controller.profileManager,
                "authManager": root.authManager,
                "audioSources": root.controller.audioSources,
                "connection": root.connection,
                "shortcuts": root.shortcuts
            });
        } else {
            pageLoader.source = "";
        }
        root.page = name;
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        // Header: the name, then History, Settings, Minimize and Close.
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: root.isLive ? Theme.success : Theme.textSecondary
            }
            Label {
                Layout.leftMargin: 4
                text: "ZazizeRU"
                color: Theme.textPrimary
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Item { Layout.fillWidth: true }
            HudIconButton {
                objectName: "historyButton"
                iconSource: Qt.resolvedUrl("icons/history.svg")
                tip: qsTr("History")
                onClicked: root.showPage(root.page === "history" ? "main" : "history")
            }
            HudIconButton {
                objectName: "settingsButton"
                iconSource: Qt.resolvedUrl("icons/settings.svg")
                tip: qsTr("Settings")
                onClicked: root.showPage(root.page === "settings" ? "main" : "settings")
            }
            HudIconButton {
                objectName: "minimizeButton"
                iconSource: Qt.resolvedUrl("icons/minimize.svg")
                tip: qsTr("Minimize to logo")
                onClicked: root.minimizeRequested()
            }
            HudIconButton {
                objectName: "closeButton"
                iconSource: Qt.resolvedUrl("icons/close.svg")
                tip: qsTr("Close ZazizeRU")
                onClicked: root.quitRequested()
            }
        }

        // The history browser or the settings, in place of the interview.
        Loader {
            id: pageLoader
            objectName: "pageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.page !== "main"
            focus: visible
        }
        Connections {
            target: pageLoader.item
            ignoreUnknownSignals: true
            function onBack() { root.showPage("main") }
        }

        ColumnLayout {
            id: mainArea
            objectName: "interviewArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.page === "main"
            spacing: 10

            // The service has no language model, so nothing can be answered until it gets one.
            Rectangle {
                objectName: "modelMissingBanner"
                Layout.fillWidth: true
                visible: root.connection !== null && root.connection.modelMissing
                implicitHeight: 30
                radius: 8
                color: Theme.tinted(Theme.holdMode, 0.12)
                border.width: 1
                border.color: Theme.tinted(Theme.holdMode, 0.4)
                Label {
                    objectName: "modelMissingText"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    verticalAlignment: Text.AlignVCenter
                    text: root.connection ? root.connection.modelMissingText : ""
                    color: Theme.textPrimary
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }

            // No audio from the computer: the sound server or its monitor is missing, or a live
            // session's capture is down. The action checks again and restarts listening in place.
            Rectangle {
                objectName: "audioRetryBar"
                Layout.fillWidth: true
                visible: root.controller.labels.offersAudioRetry
                implicitHeight: 44
                radius: 10
                color: Theme.tinted(Theme.caution, 0.08)
                border.width: 1
                border.color: Theme.tinted(Theme.caution, 0.35)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 6
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Can't hear the computer's audio")
                        color: Theme.textPrimary
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    HudButton {
                        objectName: "retryAudioButton"
                        iconSource: Qt.resolvedUrl("icons/arrow-clockwise.svg")
                        text: root.controller.isRetryingAudio ? qsTr("Checking...") : qsTr("Retry audio")
                        tip: qsTr("Check the sound server again and start listening")
                        enabled: !root.controller.isRetryingAudio
                        onClicked: root.controller.retryAudio()
                    }
                }
            }

            AddContextPanel {
                objectName: "addContextPanel"
                z: 10
                Layout.fillWidth: true
                model: root.controller.addContext
            }

            Label {
                objectName: "contextReady"
                Layout.alignment: Qt.AlignHCenter
                visible: root.controller.addContext.showContextReadyAnimation
                // Laid out only when shown: the sparkle would load the colour emoji font at start.
                text: visible ? qsTr("AI knows everything about you now! ✨") : ""
                color: Theme.accent
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }

            // Before a session.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !root.isLive
                Column {
                    anchors.centerIn: parent
                    // Under the open Add Context drop-down it would only show through its edge.
                    visible: !root.controller.addContext.isContextExpanded
                    spacing: 8
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Copilot Ready")
                        color: Theme.textPrimary
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Click below to start")
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                }
            }

            // The live session, made when it starts.
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: root.isLive
                visible: active
                sourceComponent: LiveSessionView {
                    controller: root.controller
                }
            }

            AudioSourcePicker {
                objectName: "audioSourcePicker"
                Layout.fillWidth: true
                visible: !root.isLive && root.controller.audioSources !== null
                sources: root.controller.audioSources
            }

            HudButton {
                objectName: "startButton"
                Layout.fillWidth: true
                implicitHeight: 42
                fontSize: 15
                primary: !root.isLive
                danger: root.isLive
                enabled: !root.controller.isStartingSession
                iconSource: Qt.resolvedUrl(root.isLive ? "icons/stop.svg" : "icons/play.svg")
                text: root.controller.labels.startButtonLabel
                onClicked: root.controller.toggleSession()
            }
        }
    }

    // Guides.
    ModeGuide {
        objectName: "autoIntro"
        shown: root.controller.showAutoIntro
        title: qsTr("AUTO MODE")
        subtitle: qsTr("Your AI interview copilot")
        steps: [
            { "title": qsTr("ALWAYS LISTENING"), "line": qsTr("Mic stays on and transcribes everything in real-time") },
            { "title": qsTr("AUTO QUESTION DETECTION"), "line": qsTr("AI detects interview questions and sends them automatically") },
            { "title": qsTr("LIVE ANSWERS"), "line": qsTr("Responses stream in real-time so you can speak while reading") }
        ]
        acceptText: qsTr("Start Session")
        cancelText: qsTr("Cancel")
        onAccepted: never => root.controller.confirmAutoIntro(never)
        onCancelled: root.controller.cancelAutoIntro()
    }
    ModeGuide {
        objectName: "holdIntro"
        shown: root.controller.modes.showHoldIntro
        title: qsTr("HOLD MODE")
        subtitle: qsTr("You control exactly what gets sent to AI")
        steps: [
            { "title": qsTr("CLICK HOLD TO PAUSE AUTO"), "line": qsTr("Mic stays on but stops auto-sending to AI") },
            { "title": qsTr("SPEAK YOUR QUESTION"), "line": qsTr("Say the question or context you want AI to answer") },
            { "title": qsTr("CLICK RESUME TO SEND"), "line": qsTr("Releases the buffered audio and sends it to AI") }
        ]
        acceptText: qsTr("Got It!")
        onAccepted: never => root.controller.modes.confirmHoldIntro(never)
    }
    ModeGuide {
        objectName: "codingGuide"
        shown: root.controller.modes.showCodingGuide
        title: qsTr("🎓 CODING MODE GUIDE")
        subtitle: qsTr("Complete code solutions with explanations")
        steps: [
            { "title": qsTr("1. SPEAK YOUR QUESTION"), "line": qsTr("Transcription appears in editable buffer"),
              "example": qsTr("\"Write a function to reverse a string in Python\"") },
            { "title": qsTr("2. EDIT IF NEEDED"), "line": qsTr("Click the buffer to fix any transcription mistakes") },
            { "title": qsTr("3. ADD SCREENSHOTS (Optional)"), "line": qsTr("Include code snippets or diagrams for context") },
            { "title": qsTr("4. CLICK \"🚀 SEND TO AI\""), "line": qsTr("Get complete code solution with explanation") }
        ]
        tipTitle: qsTr("TIP: AI keeps listening!")
        tipLine: qsTr("You can speak multiple parts before sending.")
        acceptText: qsTr("Got It! ✓")
        onAccepted: never => root.controller.modes.dismissCodingGuide(never)
    }

    // Confirmations.
    ConfirmDialog {
        objectName: "deleteQuestionDialog"
        shown: root.controller.editor.showDeleteConfirmation
        title: qsTr("Delete Question?")
        message: qsTr("This will remove the last Q&A from history")
        confirmText: qsTr("Delete")
        onConfirmed: root.controller.editor.confirmDeleteLastQuestion()
        onCancelled: root.controller.editor.cancelDeleteLastQuestion()
    }
    ConfirmDialog {
        objectName: "clearBufferDialog"
        shown: root.controller.modes.showClearBufferConfirmation
        title: qsTr("Clear Buffer?")
        message: qsTr("Delete all buffered text and screenshots")
        confirmText: qsTr("Clear All")
        onConfirmed: root.controller.modes.clearBufferAndScreenshots()
        onCancelled: root.controller.modes.cancelClearBuffer()
    }
    ConfirmDialog {
        objectName: "unsavedChangesDialog"
        shown: root.controller.addContext.showUnsavedChangesDialog
        title: qsTr("Unsaved Changes")
        message: qsTr("You have unsaved changes in Add Context")
        confirmText: qsTr("Save & Close")
        secondText: qsTr("Discard")
        destructive: false
        onConfirmed: root.controller.addContext.saveAndClose()
        onSecond: root.controller.addContext.discardChanges()
        onCancelled: root.controller.addContext.cancelUnsavedChanges()
    }
    ConfirmDialog {
        objectName: "clearAllContextDialog"
        shown: root.controller.addContext.showClearAllContextConfirmation
        title: qsTr("Clear All Context?")
        message: qsTr("This will delete both your resume and manual context")
        confirmText: qsTr("Clear All")
        onConfirmed: root.controller.addContext.confirmClearAll()
        onCancelled: root.controller.addContext.cancelClearAll()
    }
}
