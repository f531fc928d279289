import QtQuick
import ZazizeRU.Engine
import ZazizeRU.Theme

// The loudness meter: 20 bars lit up to the level. A bar changes only when it turns on or off,
// so only those bars are drawn again.
Row {
    id: root

    property real level: 0

    readonly property var shades: ({ "green": Theme.success, "yellow": Theme.caution, "red": Theme.loud })

    spacing: 4
    height: meter.litHeight

    AudioMeter {
        id: meter
        level: root.level
    }

    Repeater {
        model: meter.barCount
        delegate: Rectangle {
            required property int index
            readonly property bool lit: index < meter.litBars
            objectName: "audioBar"
            anchors.bottom: parent.bottom
            width: 6
            height: lit ? meter.litHeight : meter.unlitHeight
            radius: 3
            color: root.shades[meter.colorAt(index)]
            opacity: lit ? 1 : 0.35
        }
    }
}
