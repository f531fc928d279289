import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Theme
import ZazizeRU.Ui

// The live answer's copy action: the code when the answer has code, the whole answer otherwise.
KeyButton {
    id: root

    property string answer
    property bool alwaysShow: false
    property bool isHovered: false
    property bool showCopied: false
    // Receives the text to copy; the clipboard unless a host needs something else.
    property var copyAction: text => AnswerClipboard.copyPlainText(text)

    readonly property bool shown: alwaysShow || isHovered

    opacity: shown ? 1 : 0
    enabled: shown
    visible: opacity > 0
    hoverEnabled: true
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 24

    Behavior on opacity {
        NumberAnimation { duration: 150 }
    }

    text: root.showCopied ? qsTr("Copied!") : qsTr("Copy")
    Accessible.description: qsTr("Copy the answer's code, or the whole answer when it has none")

    onClicked: {
        root.copyAction(AnswerFormatter.copyText(root.answer));
        root.showCopied = true;
        copiedTimer.restart();
    }

    Timer {
        id: copiedTimer
        interval: 1500
        onTriggered: root.showCopied = false
    }

    background: Rectangle {
        radius: 6
        color: root.pressed ? Theme.surfaceHover : root.hovered ? Theme.surfaceHover : Theme.surface
        border.width: 1
        border.color: root.showCopied ? Theme.success : Theme.panelOutline
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: root.showCopied ? "icons/check.svg" : "icons/copy.svg"
                sourceSize: Qt.size(13, 13)
                opacity: 0.85
            }
            Text {
                objectName: "copyLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                color: root.showCopied ? Theme.success : Theme.textPrimary
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
    }
}
