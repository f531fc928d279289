import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Theme

// The main view while a session is live: status and meter, the mode buttons, banner and notices,
// what was heard, the conversation, the CODING composer and the send buttons. Made when a session
// starts, so that none of it costs anything before.
ColumnLayout {
    id: root

    required property InterviewController controller
    readonly property int mode: controller.modes.activeMode

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Label {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: root.controller.labels.statusText
            color: root.controller.labels.isAudioInterrupted ? Theme.warning
                 : root.mode === ListeningMode.Hold ? Theme.holdMode : root.mode === ListeningMode.Coding ? Theme.codingMode : Theme.accent
            font.pixelSize: 13
            font.weight: Font.Bold
            // The capture's own words about a problem may take a second line.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AudioBarsView {
            objectName: "audioMeter"
            // Nothing to show while no audio arrives; the status says why instead.
            visible: !root.controller.labels.isAudioInterrupted
            // A fixed height: the row must not grow and shift the buttons while someone speaks.
            Layout.preferredHeight: 50
            level: root.controller.audioLevel
        }
    }

    ModeButtons {
        Layout.fillWidth: true
        controller: root.controller
    }

    Rectangle {
        objectName: "modeBanner"
        Layout.fillWidth: true
        visible: root.controller.labels.modeBannerText.length > 0
        implicitHeight: 32
        radius: 8
        color: root.controller.modes.holdModeLocked ? Theme.tinted(Theme.danger, 0.12) : Theme.tinted(Theme.holdMode, 0.12)
        border.width: 1
        border.color: root.controller.modes.holdModeLocked ? Theme.tinted(Theme.danger, 0.4) : Theme.tinted(Theme.holdMode, 0.4)
        Row {
            anchors.centerIn: parent
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: root.controller.modes.holdModeLocked ? "icons/lock.svg" : "icons/mic-slash.svg"
                sourceSize: Qt.size(14, 14)
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.labels.modeBannerText
                color: Theme.textPrimary
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }

    // A whole-screen share shows this panel: said once, at the first Start.
    Rectangle {
        objectName: "screenShareNotice"
        Layout.fillWidth: true
        visible: root.controller.showScreenShareNotice
        implicitHeight: noticeRow.implicitHeight + 16
        radius: 8
        color: Theme.tinted(Theme.accent, 0.08)
        border.width: 1
        border.color: Theme.accentDim
        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: qsTr("This panel can appear when you share your whole screen. Share a window or a browser tab instead.")
                color: Theme.textPrimary
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            HudButton {
                objectName: "dismissScreenShareNotice"
                text: qsTr("Got it")
                onClicked: root.controller.dismissScreenShareNotice()
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                visible: root.mode !== ListeningMode.Coding
                text: qsTr("WHISPER HEARD:")
                color: Theme.textSecondary
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 0.5
            }
            // An utterance the transcriber could not turn into text: ask for it again.
            Label {
                objectName: "audioLostNotice"
                Layout.fillWidth: true
                visible: root.controller.audioLostNotice.length > 0
                // Laid out only when shown, so the colour emoji font is loaded only then.
            text: visible ? "⚠️ " + root.controller.audioLostNotice : ""
                color: Theme.warning
                font.pixelSize: 11
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
        }
        // Words still being heard show greyed until the final text replaces them.
        Label {
            objectName: "currentTranscription"
            readonly property bool partial: root.controller.partialTranscription.length > 0
            visible: root.mode !== ListeningMode.Coding
            Layout.fillWidth: true
            text: partial ? root.controller.partialTranscription
                          : root.controller.modes.currentTranscription.length > 0 ? root.controller.modes.currentTranscription : "…"
            color: partial ? Theme.textSecondary : Theme.textPrimary
            opacity: partial || root.controller.modes.currentTranscription.length > 0 ? 1 : 0.4
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }

    ConversationList {
        objectName: "conversationList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 80
        controller: root.controller
    }

    // Made for CODING only; most sessions never use it.
    Loader {
        Layout.fillWidth: true
        active: root.mode === ListeningMode.Coding
        visible: active
        sourceComponent: CodingComposer {
            objectName: "codingComposer"
            controller: root.controller
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        visible: root.mode !== ListeningMode.Hold
        HudButton {
            objectName: "sendNowButton"
            Layout.fillWidth: true
            visible: root.mode === ListeningMode.Auto
            iconSource: Qt.resolvedUrl("icons/send.svg")
            text: qsTr("Send Now")
            enabled: root.controller.labels.canSendNow
            onClicked: root.controller.manualSendInAutoMode()
        }
        HudButton {
            id: screenshotButton
            objectName: "screenshotButton"
            Layout.fillWidth: true
            visible: root.mode === ListeningMode.Coding
            iconSource: Qt.resolvedUrl("icons/camera.svg")
            text: root.controller.labels.screenshotButtonLabel
            tip: root.controller.labels.screenshotHelpText
            // Disabled buttons get no hover, yet the reason must still show.
            enabled: root.controller.labels.canCaptureScreenshot
            onClicked: root.controller.handleScreenshotCapture()
            hoverShown: screenshotHover.hovered
            HoverHandler { id: screenshotHover }
        }
    }
}
