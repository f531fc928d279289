import QtQuick
import ZazizeRU.Theme
import ZazizeRU.Ui

// One answer as text and code blocks, top to bottom. While an answer streams in, only its last
// block changes; the others keep their items.
Column {
    id: root

    property string answer

    readonly property real proseLineHeight: proseMetrics.height + 4
    // Rich text sets its words lower in a fixed-height line than plain text, by what it leaves out
    // of its last line. A paragraph without markup is drawn as plain text (no rich-text document
    // each), moved down and counted shorter by as much, so it stands exactly where the same
    // paragraph in rich text would. Measured on one rich line.
    readonly property real richShift: richProbe.contentHeight - richProbe.height

    FontMetrics {
        id: proseMetrics
        font.pixelSize: Theme.answerFontSize
    }

    Text {
        id: richProbe
        visible: false
        width: 100
        text: "x"
        textFormat: Text.RichText
        wrapMode: Text.Wrap // as the paragraphs: unwrapped rich text keeps its whole last line
        font.pixelSize: Theme.answerFontSize
        lineHeightMode: Text.FixedHeight
        lineHeight: root.proseLineHeight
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
            required property string shown
            required property bool isPlain
            required property bool startsSegment
            required property string source
            // Segments stand 10 apart. Paragraphs of one segment stand as in one text holding both
            // with a blank line between: a blank line, plus the part of a fixed-height line that a
            // rich text's last line leaves out.
            readonly property real gap: index === 0 ? 0
                                      : startsSegment ? 10
                                      : root.proseLineHeight + root.richShift
            readonly property real proseHeight: isPlain ? prose.height - root.richShift : prose.height

            width: root.width
            height: gap + (isCode ? codeBlock.height : proseHeight)

            Text {
                id: prose
                objectName: "answerText"
                y: block.gap + (block.isPlain ? root.richShift : 0)
                visible: !block.isCode
                width: parent.width
                // Read out as written, without the markup of the page.
                Accessible.role: Accessible.StaticText
                Accessible.name: visible ? block.source : ""
                text: visible ? block.shown : ""
                textFormat: block.isPlain ? Text.PlainText : Text.RichText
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
                    text: codeBlock.visible ? block.shown : ""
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
