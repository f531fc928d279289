import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Ui

// The main view while a session is live: status and meter, the mode buttons and banner, what was
// heard, the conversation, the CODING composer and the send buttons. Made when a session starts,
// so that none of it costs anything before.
ColumnLayout {
    id: root

    required property InterviewController controller
    readonly property string mode: controller.activeModeName

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: root.controller.statusText
            color: root.mode === "HOLD" ? "#fb923c" : root.mode === "CODING" ? "#c4b5fd" : Theme.accent
            font.pixelSize: 13
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        AudioMeterBar {
            objectName: "audioMeter"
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
        visible: root.controller.modeBannerText.length > 0
        implicitHeight: 32
        radius: 8
        color: root.controller.holdModeLocked ? Qt.rgba(1, 0.48, 0.48, 0.12) : Qt.rgba(0.98, 0.57, 0.24, 0.12)
        border.width: 1
        border.color: root.controller.holdModeLocked ? Qt.rgba(1, 0.48, 0.48, 0.4) : Qt.rgba(0.98, 0.57, 0.24, 0.4)
        Row {
            anchors.centerIn: parent
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: root.controller.holdModeLocked ? "icons/lock.svg" : "icons/mic-slash.svg"
                sourceSize: Qt.size(14, 14)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.modeBannerText
                color: Theme.textPrimary
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.mode !== "CODING"
        spacing: 2
        Text {
            text: "WHISPER HEARD:"
            color: Theme.textSecondary
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 0.5
        }
        Text {
            objectName: "currentTranscription"
            Layout.fillWidth: true
            text: root.controller.currentTranscription.length > 0 ? root.controller.currentTranscription : "…"
            color: Theme.textPrimary
            opacity: root.controller.currentTranscription.length > 0 ? 1 : 0.4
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
        active: root.mode === "CODING"
        visible: active
        sourceComponent: CodingComposer {
            objectName: "codingComposer"
            controller: root.controller
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        visible: root.mode !== "HOLD"
        HudButton {
            objectName: "sendNowButton"
            Layout.fillWidth: true
            visible: root.mode === "AUTO"
            iconSource: "icons/send.svg"
            text: "Send Now"
            enabled: root.controller.canSendNow
            onClicked: root.controller.manualSendInAutoMode()
        }
        HudButton {
            id: screenshotButton
            objectName: "screenshotButton"
            Layout.fillWidth: true
            visible: root.mode === "CODING"
            iconSource: "icons/camera.svg"
            text: root.controller.screenshotButtonLabel
            tip: root.controller.screenshotHelpText
            // Disabled buttons get no hover, yet the reason must still show.
            enabled: root.controller.canCaptureScreenshot
            onClicked: root.controller.handleScreenshotCapture()
            hoverShown: screenshotHover.hovered
            HoverHandler { id: screenshotHover }
        }
    }
}
