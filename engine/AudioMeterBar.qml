import QtQuick
import ZazizeRU.Theme

// The loudness meter: 20 bars whose heights and colours come from the controller.
Row {
    id: root

    property var bars: []

    readonly property var shades: ({ "green": Theme.success, "yellow": Theme.caution, "red": Theme.loud })

    spacing: 4
    height: 50

    Repeater {
        model: root.bars
        delegate: Rectangle {
            required property var modelData
            objectName: "audioBar"
            anchors.bottom: parent.bottom
            width: 6
            height: modelData.height
            radius: 3
            color: root.shades[modelData.color] || modelData.color
            opacity: modelData.height > 10 ? 1 : 0.35
            Behavior on height {
                NumberAnimation { duration: 80 }
            }
        }
    }
}
