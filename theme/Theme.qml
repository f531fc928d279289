pragma Singleton
import QtQuick

// The look of the floating HUD: dark translucent glass with one teal accent, sized to be read
// at a glance while speaking.
QtObject {
    readonly property color panel: Qt.rgba(0.055, 0.075, 0.085, 0.93)
    readonly property color panelOutline: Qt.rgba(1, 1, 1, 0.10)
    readonly property color surface: Qt.rgba(1, 1, 1, 0.05)
    readonly property color surfaceHover: Qt.rgba(1, 1, 1, 0.10)
    readonly property color accent: "#2dd4bf"
    readonly property color accentDim: Qt.rgba(0.18, 0.83, 0.75, 0.25)
    readonly property color accentPressed: "#14b8a6"
    // Text and marks on an accent-filled surface.
    readonly property color textOnAccent: "#06211e"
    readonly property color field: Qt.rgba(1, 1, 1, 0.06)
    readonly property color fieldOutline: Qt.rgba(1, 1, 1, 0.14)
    readonly property color textPrimary: "#eef7f7"
    readonly property color textSecondary: "#93a6ab"
    readonly property color danger: "#ff7a7a"
    readonly property color warning: "#fbbf24"
    readonly property color success: "#34d399"
    // The ring around the control that has the keyboard focus.
    readonly property color focus: "#f0fdfa"

    // Answer rendering.
    readonly property color answerText: Qt.rgba(0.51, 0.78, 0.52, 1)
    readonly property color codeBackground: Qt.rgba(0, 0, 0, 0.45)
    readonly property color codeOutline: Qt.rgba(1, 1, 1, 0.08)
    readonly property int answerFontSize: 14
    readonly property int codeFontSize: 13

    readonly property int panelRadius: 12
}
