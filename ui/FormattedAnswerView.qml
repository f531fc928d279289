import QtQuick
import ZazizeRU.Theme
import ZazizeRU.Ui

// One answer as text and code blocks, top to bottom. While an answer streams in, only its last
// block changes; the others keep their items.
Column {
    id: root

    property string answer

    readonly property real proseLineHeight: proseMetrics.height + 4

    FontMetrics {
        id: proseMetrics
        font.pixelSize: Theme.answerFontSize
    }

    FontMetrics {
        id: codeMetrics
        font.family: AnswerFormatter.monospaceFamily
        font.pixelSize: Theme.codeFontSize
    }

    Repeater {
        model: AnswerBlocks {
            answer: root.answer
        }

        delegate: Item {
            id: block
            required property int index
            required property bool isCode
            required property string html
            required property bool startsSegment
            required property string source
            // Segments stand 10 apart. Paragraphs of one segment stand as in one text holding both
            // with a blank line between: a blank line, plus the part of a fixed-height line that a
            // text's last line leaves out.
            readonly property real gap: index === 0 ? 0
                                      : startsSegment ? 10
                                      : root.proseLineHeight + prose.contentHeight - prose.height

            width: root.width
            height: gap + (isCode ? codeBlock.height : prose.height)

            Text {
                id: prose
                objectName: "answerText"
                y: block.gap
                visible: !block.isCode
                width: parent.width
                // Read out as written, without the markup of the page.
                Accessible.role: Accessible.StaticText
                Accessible.name: visible ? block.source : ""
                text: visible ? block.html : ""
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: Theme.answerText
                linkColor: Theme.accent
                font.pixelSize: Theme.answerFontSize
                lineHeightMode: Text.FixedHeight
                lineHeight: root.proseLineHeight
                onLinkActivated: link => AnswerLinks.open(link)
            }

            Rectangle {
                id: codeBlock
                y: block.gap
                visible: block.isCode
                width: parent.width
                Accessible.role: Accessible.StaticText
                Accessible.name: visible ? block.source : ""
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
                    text: codeBlock.visible ? block.html : ""
                    textFormat: Text.RichText
                    wrapMode: Text.WrapAnywhere
                    color: Theme.codeText
                    font.family: AnswerFormatter.monospaceFamily
                    font.pixelSize: Theme.codeFontSize
                    lineHeightMode: Text.FixedHeight
                    lineHeight: codeMetrics.height + 2
                }
            }
        }
    }
}
