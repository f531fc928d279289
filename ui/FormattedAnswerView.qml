import QtQuick
import ZazizeRU.Theme
import ZazizeRU.Ui

// One answer as text and code segments, top to bottom.
Column {
    id: root

    property string answer

    spacing: 10

    Repeater {
        model: AnswerFormatter.segments(root.answer)

        delegate: Item {
            id: segment
            required property var modelData
            width: root.width
            height: modelData.isCode ? codeBlock.height : prose.height

            Text {
                id: prose
                objectName: "answerText"
                visible: !segment.modelData.isCode
                width: parent.width
                // Read out as written, without the markup.
                Accessible.role: Accessible.StaticText
                Accessible.name: visible ? segment.modelData.content : ""
                text: visible ? segment.modelData.html : ""
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: Theme.answerText
                linkColor: Theme.accent
                font.pixelSize: Theme.answerFontSize
                lineHeightMode: Text.FixedHeight
                lineHeight: proseMetrics.height + 4
                onLinkActivated: link => AnswerLinks.open(link)
                FontMetrics {
                    id: proseMetrics
                    font: prose.font
                }
            }

            Rectangle {
                id: codeBlock
                visible: segment.modelData.isCode
                width: parent.width
                Accessible.role: Accessible.StaticText
                Accessible.name: visible ? segment.modelData.content : ""
                Accessible.description: qsTr("Code")
                height: code.implicitHeight + 20
                radius: 6
                color: Theme.codeBackground
                border.width: 1
                border.color: Theme.codeOutline

                Text {
                    id: code
                    objectName: "answerCode"
                    x: 10
                    y: 10
                    width: parent.width - 20
                    text: codeBlock.visible ? segment.modelData.html : ""
                    textFormat: Text.RichText
                    wrapMode: Text.WrapAnywhere
                    color: Theme.codeText
                    font.family: AnswerFormatter.monospaceFamily
                    font.pixelSize: Theme.codeFontSize
                    lineHeightMode: Text.FixedHeight
                    lineHeight: codeMetrics.height + 2
                    FontMetrics {
                        id: codeMetrics
                        font: code.font
                    }
                }
            }
        }
    }
}
