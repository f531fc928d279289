import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZazizeRU.Engine
import ZazizeRU.Theme
import ZazizeRU.Ui

// The live conversation: answered pairs, then the streaming row (or its edit row). Follows the
// newest answer while the user has not scrolled away; "Latest" jumps back there. A list view, so
// that only the answers on screen (and a little around) exist as items: an hour-long interview
// costs no more to show than its last few answers.
Item {
    id: root

    required property InterviewController controller

    readonly property bool isEmpty: root.controller.conversationHistory.count === 0
                                    && root.controller.streamingQuestion.length === 0
                                    && !root.controller.editor.isEditingLastQuestion
    readonly property alias flickable: flick
    property bool followLatest: true
    readonly property bool nearLatest: flick.contentY - flick.originY >= flick.contentHeight - flick.height - 24

    function scrollToLatest() {
        root.followLatest = true;
        flick.positionViewAtEnd();
    }

    Text {
        objectName: "startSpeaking"
        anchors.centerIn: parent
        visible: root.isEmpty
        text: qsTr("Start speaking to begin...")
        color: Theme.textSecondary
        font.pixelSize: 14
    }

    ListView {
        id: flick
        objectName: "conversationFlickable"
        anchors.fill: parent
        clip: true
        spacing: 10
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: qsTr("Questions and answers")
        }

        onContentHeightChanged: if (root.followLatest) root.scrollToLatest()
        onHeightChanged: if (root.followLatest) root.scrollToLatest()
        // While the user scrolls, rows coming into view change the estimated content height: that
        // must not pull the view back to the newest answer.
        onMovementStarted: root.followLatest = false
        onMovementEnded: root.followLatest = root.nearLatest

        model: root.controller.conversationHistory

        delegate: Rectangle {
            id: historyRow
            required property int index
            required property string question
            required property string answer
            required property string timeText
            required property int screenshotCount
            required property bool isLast
            // The copy action is made on the row's first hover: most answers of an interview are
            // never hovered.
            property bool wasHovered: false
            objectName: isLast ? "latestAnswer" : "historyRow"
            width: ListView.view.width - 10
            implicitHeight: historyColumn.implicitHeight + 20
            radius: 10
            color: Theme.surface
            border.width: 1
            border.color: Theme.panelOutline

            HoverHandler {
                id: historyHover
                onHoveredChanged: if (hovered) historyRow.wasHovered = true
            }

            ColumnLayout {
                id: historyColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8

                QuestionLine {
                    Layout.fillWidth: true
                    question: historyRow.question
                    // Only the newest answer can be corrected or removed.
                    Loader {
                        active: historyRow.isLast
                        sourceComponent: Row {
                            spacing: 2
                            HudIconButton {
                                objectName: "editLastButton"
                                iconSource: Qt.resolvedUrl("icons/pencil.svg")
                                iconSize: 14
                                tip: qsTr("Edit question")
                                onClicked: root.controller.editor.editLastQuestion()
                            }
                            HudIconButton {
                                objectName: "deleteLastButton"
                                iconSource: Qt.resolvedUrl("icons/trash.svg")
                                iconSize: 14
                                tip: qsTr("Delete question")
                                onClicked: root.controller.editor.requestDeleteLastQuestion()
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("A:")
                        color: Theme.success
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                    FormattedAnswerView {
                        Layout.fillWidth: true
                        answer: historyRow.answer
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    ContextBadge {
                        icon: root.controller.labels.contextBadgeIcon
                        label: root.controller.labels.contextBadgeText
                    }
                    Text {
                        visible: historyRow.screenshotCount > 0
                        text: visible ? "📸 " + historyRow.screenshotCount : ""
                        color: Theme.textSecondary
                        font.pixelSize: 11
                    }
                    Item { Layout.fillWidth: true }
                    Loader {
                        active: historyRow.wasHovered
                        // Laid out only while the button shows (its own visibility would follow this).
                        visible: status === Loader.Ready && item.opacity > 0
                        sourceComponent: AnswerCopyButton {
                            objectName: "historyCopyButton"
                            answer: historyRow.answer
                            isHovered: historyHover.hovered
                        }
                    }
                    Text {
                        objectName: "entryTime"
                        text: historyRow.timeText
                        color: Theme.textSecondary
                        font.pixelSize: 11
                    }
                }
            }
        }

        // After the answered pairs: the question being answered or corrected.
        footer: Column {
            width: ListView.view.width - 10
            topPadding: streamingRow.visible || editRow.visible ? flick.spacing : 0

            // The question being answered, with the generator's live text.
            Rectangle {
                id: streamingRow
                objectName: "streamingRow"
                width: parent.width
                visible: root.controller.streamingQuestion.length > 0 && !root.controller.editor.isEditingLastQuestion
                implicitHeight: visible ? streamingColumn.implicitHeight + 20 : 0
                radius: 10
                color: Theme.tinted(Theme.accent, 0.08)
                border.width: 1
                border.color: Theme.accentDim

                ColumnLayout {
                    id: streamingColumn
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8

                    QuestionLine {
                        Layout.fillWidth: true
                        question: root.controller.streamingQuestion
                        HudIconButton {
                            objectName: "editStreamingButton"
                            iconSource: Qt.resolvedUrl("icons/pencil.svg")
                            iconSize: 14
                            tip: qsTr("Stop and edit your question")
                            onClicked: root.controller.editor.editStreamingQuestion()
                        }
                        HudIconButton {
                            objectName: "deleteStreamingButton"
                            iconSource: Qt.resolvedUrl("icons/trash.svg")
                            iconSize: 14
                            tip: qsTr("Delete this question")
                            onClicked: root.controller.editor.deleteStreamingQuestion()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            Layout.alignment: Qt.AlignTop
                            text: qsTr("A:")
                            color: Theme.success
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            FormattedAnswerView {
                                objectName: "liveAnswer"
                                Layout.fillWidth: true
                                visible: root.controller.liveAnswer.length > 0
                                answer: root.controller.liveAnswer
                            }
                            Text {
                                visible: root.controller.liveAnswer.length === 0
                                         && root.controller.generationError.length === 0
                                text: qsTr("Thinking...")
                                color: Theme.textSecondary
                                font.pixelSize: 13
                            }
                        }
                    }

                    // The error row: what went wrong and another try.
                    Rectangle {
                        objectName: "errorRow"
                        Layout.fillWidth: true
                        visible: root.controller.generationError.length > 0
                        implicitHeight: errorLayout.implicitHeight + 16
                        radius: 8
                        color: Theme.tinted(Theme.danger, 0.10)
                        border.width: 1
                        border.color: Theme.tinted(Theme.danger, 0.35)
                        RowLayout {
                            id: errorLayout
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                text: root.controller.generationError
                                color: Theme.danger
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                            HudButton {
                                objectName: "retryButton"
                                text: qsTr("Retry")
                                iconSource: Qt.resolvedUrl("icons/arrow-clockwise.svg")
                                implicitHeight: 28
                                onClicked: root.controller.editor.retryLastQuestion()
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        ContextBadge {
                            icon: root.controller.labels.contextBadgeIcon
                            label: root.controller.labels.contextBadgeText
                        }
                        Item { Layout.fillWidth: true }
                        AnswerCopyButton {
                            answer: root.controller.liveAnswer
                            alwaysShow: root.controller.liveAnswer.length > 0
                        }
                        HudButton {
                            objectName: "stopButton"
                            visible: root.controller.isGenerating
                            text: qsTr("Stop")
                            iconSource: Qt.resolvedUrl("icons/stop.svg")
                            tip: qsTr("Stop generating answer")
                            implicitHeight: 26
                            fontSize: 12
                            onClicked: root.controller.editor.stopStreaming()
                        }
                    }
                }
            }

            // Correcting a question before it is answered again; made only while it is open.
            Loader {
                id: editRow
                width: parent.width
                active: root.controller.editor.isEditingLastQuestion
                visible: active
                sourceComponent: Rectangle {
                    objectName: "editRow"
                    implicitHeight: editColumn.implicitHeight + 20
                    radius: 10
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.accent

                    ColumnLayout {
                        id: editColumn
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 8

                        Text {
                            text: qsTr("Edit Question")
                            color: Theme.accent
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                        TextField {
                            id: editField
                            objectName: "editField"
                            Accessible.name: placeholderText
                            Layout.fillWidth: true
                            text: root.controller.editor.editedQuestion
                            placeholderText: qsTr("Enter your question")
                            placeholderTextColor: Theme.textSecondary
                            color: Theme.textPrimary
                            selectionColor: Theme.accent
                            font.pixelSize: 14
                            onTextEdited: root.controller.editor.editedQuestion = text
                            onAccepted: root.controller.editor.submitEdit()
                            background: Rectangle {
                                radius: 8
                                color: Theme.field
                                border.width: 1
                                border.color: editField.activeFocus ? Theme.accent : Theme.fieldOutline
                            }
                        }
                        Text {
                            text: qsTr("Press Enter to regenerate")
                            color: Theme.textSecondary
                            font.pixelSize: 11
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            HudButton {
                                objectName: "cancelEditButton"
                                text: qsTr("Cancel")
                                onClicked: root.controller.editor.cancelEdit()
                            }
                            HudButton {
                                objectName: "regenerateButton"
                                primary: true
                                enabled: !root.controller.editor.isRegenerating
                                text: root.controller.editor.isRegenerating ? qsTr("Regenerating...") : qsTr("Regenerate Answer")
                                onClicked: root.controller.editor.submitEdit()
                            }
                        }
                    }
                }
            }
        }
    }

    HudButton {
        objectName: "latestButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        visible: flick.contentHeight > flick.height && !root.nearLatest
        text: qsTr("Latest")
        iconSource: Qt.resolvedUrl("icons/arrow-down.svg")
        implicitHeight: 28
        fontSize: 12
        tint: Theme.raised
        onClicked: root.scrollToLatest()
    }
}
