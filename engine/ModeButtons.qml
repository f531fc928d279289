import QtQuick
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Theme

// AUTO, HOLD and CODING; the labels come from the controller (RESUME, the send label).
RowLayout {
    id: root

    required property InterviewController controller

    spacing: 6

    HudButton {
        objectName: "autoButton"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        text: qsTr("AUTO")
        selected: root.controller.modes.activeMode === ListeningMode.Auto
        onClicked: root.controller.modes.handleAutoModeClick()
    }
    HudButton {
        objectName: "holdButton"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        text: root.controller.labels.holdButtonLabel
        selected: root.controller.modes.activeMode === ListeningMode.Hold
        onClicked: root.controller.modes.handleHoldModeClick()
    }
    HudButton {
        objectName: "codingButton"
        Layout.fillWidth: true
        Layout.preferredWidth: 1.4
        text: root.controller.labels.codingButtonLabel
        selected: root.controller.modes.activeMode === ListeningMode.Coding
        onClicked: root.controller.handleCodingModeClick()
    }
}
