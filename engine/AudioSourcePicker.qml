import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Ui

// What the copilot listens to, picked before a session: the default output, one output device or
// one application. The list and the choice live in AudioSourceModel.
AbstractButton {
    id: control

    required property AudioSourceModel sources

    implicitHeight: 30
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    // Upwards: the picker sits just above the start button at the bottom of the panel.
    onClicked: {
        menuLoader.active = true;
        menuLoader.item.popup(control, 0, -menuLoader.item.implicitHeight - 4);
    }

    background: Rectangle {
        radius: 8
        color: control.pressed ? Qt.rgba(1, 1, 1, 0.16) : control.hovered ? Theme.surfaceHover : Theme.surface
        border.width: 1
        border.color: Theme.panelOutline
    }
    contentItem: RowLayout {
        spacing: 6
        Text {
            Layout.leftMargin: 10
            text: "Listen to"
            color: Theme.textSecondary
            font.pixelSize: 12
        }
        Text {
            objectName: "audioSourceLabel"
            Layout.fillWidth: true
            text: control.sources ? control.sources.currentLabel : ""
            color: Theme.textPrimary
            font.pixelSize: 12
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            Layout.rightMargin: 10
            text: "▾"
            color: Theme.textSecondary
            font.pixelSize: 12
        }
    }

    // The list is made on the first click: most sessions keep the source they had.
    Loader {
        id: menuLoader
        active: false
        sourceComponent: Menu {
            objectName: "audioSourceMenu"
            width: control.width
            palette.window: "#1c262b"
            palette.windowText: Theme.textPrimary
            palette.midlight: Theme.surfaceHover
            palette.dark: Theme.panelOutline
            palette.light: "#1c262b"
            Repeater {
                model: control.sources
                delegate: MenuItem {
                    required property int index
                    required property string label
                    required property string iconName
                    required property bool selected
                    objectName: "audioSourceItem"
                    implicitHeight: 30
                    font.pixelSize: 12
                    text: label
                    icon.name: iconName
                    checkable: true
                    checked: selected
                    onTriggered: {
                        // Picking the current source again must not leave its mark cleared.
                        checked = Qt.binding(() => selected);
                        control.sources.choose(index);
                    }
                }
            }
        }
    }
}
