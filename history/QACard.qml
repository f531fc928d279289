import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.History
import ZazizeRU.Theme
import ZazizeRU.Ui

// One saved question and its answer, with the code-only and whole-answer copy actions.
Rectangle {
    id: card

    required property int number
    required property string question
    required property string answer

    implicitHeight: content.implicitHeight + 28
    radius: 10
    color: Theme.surface
    border.width: 1
    border.color: Theme.panelOutline

    component CopyButton: Button {
        id: copyButton
        implicitHeight: 24
        font.pixelSize: 11
        hoverEnabled: true
        palette.buttonText: Theme.textPrimary
        background: Rectangle {
            radius: 6
            color: copyButton.pressed || copyButton.hovered ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: Theme.panelOutline
        }
    }

    ColumnLayout {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Text {
            text: qsTr("Question")
            color: Theme.accent
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.6
        }
        Text {
            objectName: "questionText"
            Layout.fillWidth: true
            text: card.question
            color: Theme.textPrimary
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 6

            Text {
                text: qsTr("Answer")
                color: Theme.accent
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.6
            }
            Item { Layout.fillWidth: true }
            CopyButton {
                objectName: "copyCode"
                visible: QACardActions.hasCodeBlocks(card.answer)
                text: qsTr("Copy Code")
                onClicked: QACardActions.copyCodeOnly(card.answer)
            }
            CopyButton {
                objectName: "copyAll"
                text: qsTr("Copy All")
                onClicked: QACardActions.copyFullAnswer(card.answer)
            }
        }

        FormattedAnswerView {
            Layout.fillWidth: true
            answer: card.answer
        }
    }
}
