import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import ZazizeRU.History
import ZazizeRU.Theme

// The "Chat History" screen: the session list and one session's questions and answers. Every
// rule lives in ChatHistoryModel and SessionListModel; this file lays them out.
FocusScope {
    id: root

    required property SessionManager sessionManager

    // Leave the history screen.
    signal back()

    // Exposed for tests and for the view that hosts the screen.
    readonly property alias history: history

    ChatHistoryModel {
        id: history
        sessionManager: root.sessionManager
    }

    readonly property SessionListModel sessions: history.sessions
    readonly property SessionDetailModel detail: history.detail

    onVisibleChanged: if (visible) history.resetState()

    component PillButton: Button {
        id: pill
        property color tint: Theme.textPrimary
        implicitHeight: 26
        font.pixelSize: 12
        hoverEnabled: true
        palette.buttonText: tint
        ToolTip.delay: 400
        Accessible.description: ToolTip.text
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: pill.clicked()
        Keys.onEnterPressed: pill.clicked()
        Accessible.onPressAction: pill.clicked()
        FocusMark {
            control: pill
        }
        background: Rectangle {
            radius: 7
            color: pill.pressed || pill.hovered ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: Theme.panelOutline
        }
    }

    // The list page.
    ColumnLayout {
        id: listPage
        objectName: "listPage"
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        visible: history.viewState === ChatHistoryModel.List

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            HudIconButton {
                objectName: "backToMain"
                iconSource: Qt.resolvedUrl("icons/back.svg")
                iconSize: 15
                tip: qsTr("Back to main")
                onClicked: root.back()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Chat History")
                    color: Theme.textPrimary
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "countsLine"
                    text: root.sessions.countsText
                    color: Theme.textSecondary
                    font.pixelSize: 11
                }
            }
            PillButton {
                objectName: "selectButton"
                visible: root.sessions.hasSessions
                text: root.sessions.isMultiSelectMode ? qsTr("Done") : qsTr("Select")
                onClicked: root.sessions.toggleMultiSelectMode()
            }
            PillButton {
                objectName: "clearAllButton"
                visible: root.sessions.hasSessions
                text: qsTr("Clear All")
                tint: Theme.danger
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Delete all history")
                onClicked: history.requestClearAll()
            }
        }

        TextField {
            id: search
            objectName: "searchField"
            Accessible.name: placeholderText
            Layout.fillWidth: true
            placeholderText: qsTr("Search sessions...")
            placeholderTextColor: Theme.textSecondary
            color: Theme.textPrimary
            font.pixelSize: 13
            leftPadding: 10
            text: root.sessions.searchText
            onTextEdited: root.sessions.searchText = text
            background: Rectangle {
                radius: 8
                color: Theme.field
                border.width: 1
                border.color: search.activeFocus ? Theme.accent : Theme.fieldOutline
            }
        }

        RowLayout {
            objectName: "selectionBar"
            Layout.fillWidth: true
            visible: root.sessions.isMultiSelectMode && root.sessions.selectedCount > 0
            Text {
                objectName: "selectedCount"
                Layout.fillWidth: true
                text: root.sessions.selectedText
                color: Theme.textPrimary
                font.pixelSize: 12
            }
            PillButton {
                objectName: "deleteSelected"
                text: qsTr("Delete Selected")
                tint: Theme.danger
                onClicked: root.sessions.deleteSelected()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: parent.width - 20
                visible: text.length > 0
                text: root.sessions.emptyText
                color: Theme.textSecondary
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            BusyIndicator {
                objectName: "sessionsLoading"
                anchors.centerIn: parent
                running: visible
                visible: root.sessions.loading && root.sessions.count === 0
            }

            ListView {
                id: sessionList
                objectName: "sessionList"
                anchors.fill: parent
                visible: root.sessions.count > 0
                clip: true
                spacing: 8
                model: root.sessions
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    Accessible.name: qsTr("Sessions")
                }
                delegate: SessionListRow {
                    width: sessionList.width
                    listModel: root.sessions
                    isMultiSelectMode: root.sessions.isMultiSelectMode
                    onTapped: history.tapSession(sessionKey)
                    onDeleteRequested: history.requestDelete(sessionKey)
                }
            }
        }
    }

    // The detail page.
    ColumnLayout {
        id: detailPage
        objectName: "detailPage"
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        visible: history.viewState === ChatHistoryModel.Detail

        RowLayout {
            Layout.fillWidth: true
            PillButton {
                objectName: "backToList"
                text: qsTr("‹  Back to list")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Back to session list")
                onClicked: history.showList()
            }
            Item { Layout.fillWidth: true }
            PillButton {
                id: exportButton
                objectName: "exportButton"
                text: qsTr("Export")
                icon.source: "icons/export.svg"
                icon.width: 13
                icon.height: 13
                icon.color: Theme.textPrimary
                ToolTip.visible: hovered && !exportMenu.visible
                ToolTip.text: qsTr("Export this session in various formats")
                onClicked: exportMenu.popup(exportButton, exportButton.width - exportMenu.width, exportButton.height + 4)

                Menu {
                    id: exportMenu
                    objectName: "exportMenu"
                    palette.window: Theme.popup
                    palette.windowText: Theme.textPrimary
                    palette.midlight: Theme.surfaceHover
                    palette.dark: Theme.panelOutline
                    palette.light: Theme.popup
                    font.pixelSize: 13
                    MenuItem { implicitHeight: 30; text: qsTr("Export as Markdown"); onTriggered: root.startExport(ChatHistoryModel.Markdown) }
                    MenuItem { implicitHeight: 30; text: qsTr("Export as Text"); onTriggered: root.startExport(ChatHistoryModel.PlainText) }
                    MenuItem { implicitHeight: 30; text: qsTr("Export as PDF"); onTriggered: root.startExport(ChatHistoryModel.Pdf) }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "detailName"
                Layout.fillWidth: true
                text: root.detail.displayName
                color: Theme.textPrimary
                font.pixelSize: 18
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            RowLayout {
                spacing: 6
                Text {
                    objectName: "detailSummary"
                    text: root.detail.longDate + " • " + root.detail.questionCountText
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                Repeater {
                    model: root.detail.modesUsed
                    delegate: ModeBadge {
                        required property string modelData
                        mode: modelData
                    }
                }
            }
        }

        ListView {
            id: pairList
            objectName: "pairList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: root.detail
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                Accessible.name: qsTr("Questions and answers")
            }
            delegate: QACard {
                width: pairList.width
            }
        }
    }

    function startExport(format) {
        // The document is made before the dialog opens; a PDF that cannot be made opens none.
        if (!history.prepareExport(format))
            return;
        saveDialog.title = history.exportTitle;
        saveDialog.nameFilters = history.exportNameFilters;
        saveDialog.defaultSuffix = history.exportSuffix;
        saveDialog.selectedFile = history.exportFileUrl;
        saveDialog.open();
    }

    FileDialog {
        id: saveDialog
        parentWindow: root.Window.window
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        onAccepted: history.finishExport(selectedFile)
        onRejected: history.cancelExport()
    }

    ConfirmDialog {
        objectName: "deleteDialog"
        shown: history.showDeleteConfirmation
        cancelOnOutsideTap: true
        title: qsTr("Delete Session?")
        message: qsTr("This action cannot be undone.")
        confirmText: qsTr("Delete")
        onConfirmed: history.confirmDelete()
        onCancelled: history.cancelDelete()
    }

    ConfirmDialog {
        objectName: "clearAllDialog"
        shown: history.showClearAllConfirmation
        cancelOnOutsideTap: true
        title: qsTr("Clear All History?")
        message: history.clearAllMessage
        confirmText: qsTr("Clear All")
        onConfirmed: history.confirmClearAll()
        onCancelled: history.cancelClearAll()
    }
}
