import QtQuick
import QtQuick.Controls.Basic
import ZazizeRU.Theme

// A help text in the HUD's dark glass instead of the stock light box.
ToolTip {
    id: tip

    delay: 400
    contentItem: Text {
        text: tip.text
        color: Theme.textPrimary
        font.pixelSize: 12
    }
    background: Rectangle {
        radius: 6
        color: Theme.popup
        border.width: 1
        border.color: Theme.panelOutline
    }
}
