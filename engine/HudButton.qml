import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Ui

// A rounded text button of the HUD: filled teal when `primary`, red when `danger`, glass otherwise.
AbstractButton {
    id: control

    property url iconSource
    property string tip
    // Hover as seen by the help text; a disabled button sets it from its own hover handler.
    property bool hoverShown: hovered
    property bool primary: false
    property bool danger: false
    property bool selected: false
    property color tint: "transparent"
    property int fontSize: 13

    readonly property color fillColor: control.danger ? Theme.danger
                                     : control.primary || control.selected ? Theme.accent
                                     : control.tint
    readonly property bool filled: control.primary || control.danger || control.selected

    implicitHeight: 34
    implicitWidth: Math.max(64, row.implicitWidth + 24)
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.45

    // Made on the first hover only: most buttons are never hovered.
    Loader {
        anchors.fill: parent
        active: control.hoverShown && control.tip.length > 0
        sourceComponent: HudToolTip {
            visible: true
            text: control.tip
        }
    }

    background: Rectangle {
        radius: 8
        color: control.filled ? Qt.darker(control.fillColor, control.pressed ? 1.25 : control.hovered ? 1.1 : 1)
                              : control.tint.a > 0 ? Qt.lighter(control.tint, control.hovered ? 1.3 : 1)
                              : control.pressed ? Qt.rgba(1, 1, 1, 0.16)
                              : control.hovered ? Theme.surfaceHover : Theme.surface
        border.width: control.filled ? 0 : 1
        border.color: Theme.panelOutline
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Image {
                visible: control.iconSource.toString().length > 0
                anchors.verticalCenter: parent.verticalCenter
                source: control.iconSource
                sourceSize: Qt.size(14, 14)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.filled ? "#06211e" : Theme.textPrimary
                font.pixelSize: control.fontSize
                font.weight: Font.DemiBold
            }
        }
    }
}
