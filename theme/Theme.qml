pragma Singleton
import QtQuick

// The look of the floating HUD: dark translucent glass with one teal accent, sized to be read
// at a glance while speaking. Every colour a view uses comes from here.
QtObject {
    // Glass and the surfaces on it.
    readonly property color panel: Qt.rgba(0.055, 0.075, 0.085, 0.93)
    readonly property color panelOutline: Qt.rgba(1, 1, 1, 0.10)
    readonly property color surface: Qt.rgba(1, 1, 1, 0.05)
    readonly property color surfaceHover: Qt.rgba(1, 1, 1, 0.10)
    readonly property color surfacePressed: Qt.rgba(1, 1, 1, 0.18)
    // Dialog and drop-down cards, and the menus and help texts over them.
    readonly property color card: "#142026"
    readonly property color popup: "#1c262b"
    readonly property color raised: "#1c2c33"
    // Behind a dialog, and behind the open Add Context drop-down.
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.55)
    readonly property color dim: Qt.rgba(0.04, 0.06, 0.07, 0.82)

    readonly property color accent: "#2dd4bf"
    readonly property color accentDim: Qt.rgba(0.18, 0.83, 0.75, 0.25)
    readonly property color accentPressed: "#14b8a6"
    // Text and marks on an accent-filled surface.
    readonly property color textOnAccent: "#06211e"

    // Text fields and editors.
    readonly property color field: Qt.rgba(1, 1, 1, 0.06)
    readonly property color fieldOutline: Qt.rgba(1, 1, 1, 0.14)
    readonly property color editor: Qt.rgba(0, 0, 0, 0.25)

    readonly property color textPrimary: "#eef7f7"
    readonly property color textSecondary: "#93a6ab"
    readonly property color textDisabled: Qt.rgba(1, 1, 1, 0.55)
    readonly property color danger: "#ff7a7a"
    readonly property color dangerFill: "#e35d5d"
    readonly property color dangerFillPressed: "#d94c4c"
    readonly property color textOnDanger: "white"
    readonly property color warning: "#fbbf24"
    // Something waiting for the user: unsaved changes, new speech to merge, a loud meter.
    readonly property color caution: "#facc15"
    readonly property color loud: "#f87171"
    readonly property color success: "#34d399"
    // The ring around the control that has the keyboard focus.
    readonly property color focus: "#f0fdfa"

    // The listening modes.
    readonly property color autoMode: "#4ade80"
    readonly property color holdMode: "#fb923c"
    readonly property color codingMode: "#c4b5fd"

    // Answer rendering.
    readonly property color answerText: Qt.rgba(0.51, 0.78, 0.52, 1)
    readonly property color codeText: "white"
    readonly property color codeBackground: Qt.rgba(0, 0, 0, 0.45)
    readonly property color codeOutline: Qt.rgba(1, 1, 1, 0.08)
    readonly property int answerFontSize: 14
    readonly property int codeFontSize: 13

    readonly property int panelRadius: 12

    // A theme colour as a faint fill or outline.
    function tinted(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha);
    }
}
