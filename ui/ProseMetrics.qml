pragma Singleton
import QtQuick
import ZazizeRU.Theme

// The measures answer prose is laid out with. A paragraph without markup is drawn as plain text,
// whose last fixed-height line is as tall as the others; in rich text the last line keeps its
// natural height. One rich probe measures the difference for every answer, so that plain and
// rich paragraphs stand exactly alike.
Item {
    id: root

    readonly property real lineHeight: metrics.height + 4
    // What rich text leaves out of its last line.
    readonly property real richLastLineShortfall: probe.contentHeight - probe.height

    FontMetrics {
        id: metrics
        font.pixelSize: Theme.answerFontSize
    }

    Text {
        id: probe
        text: "x"
        textFormat: Text.RichText
        font.pixelSize: Theme.answerFontSize
        lineHeightMode: Text.FixedHeight
        lineHeight: root.lineHeight
    }
}
