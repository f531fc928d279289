import QtQuick
import ZazizeRU.Backend
import ZazizeRU.Engine
import ZazizeRU.Ui

// The main panel's content: loading while the stored login is restored, then the login form or
// the interview view, following the auth manager.
Item {
    id: root

    required property AuthManager authManager
    required property BackendAPIClient client
    required property QtObject aiChat
    required property QtObject transcriber
    required property QtObject audioCapture
    required property QtObject interviewContext
    required property QtObject classifier
    required property InterviewController controller
    property BackendConnection connection: null
    // The global shortcuts, for the settings.
    property QtObject shortcuts: null

    signal minimizeRequested()
    signal quitRequested()

    readonly property string screen: authManager.isLoading ? "loading"
                                   : authManager.isAuthenticated ? "main" : "login"

    implicitWidth: 450
    implicitHeight: 650

    // Dark glass with a faint rim; the window itself is cut to the same rounded shape.
    Rectangle {
        anchors.fill: parent
        radius: Theme.panelRadius
        color: Theme.panel
        border.width: 1
        border.color: Theme.panelOutline
    }
    Rectangle {
        // A thin teal sheen along the top edge gives the panel depth against any background.
        x: Theme.panelRadius
        width: parent.width - 2 * Theme.panelRadius
        height: 1
        color: Theme.accent
        opacity: 0.35
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 1
        clip: true

        Loader {
            id: screenLoader
            objectName: "screenLoader"
            anchors.fill: parent
            focus: true
            sourceComponent: root.screen === "loading" ? loadingScreen
                           : root.screen === "main" ? mainScreen : loginScreen
        }
    }

    Component {
        id: loadingScreen
        LoadingView {
            objectName: "loadingView"
        }
    }

    Component {
        id: loginScreen
        LoginView {
            objectName: "loginView"
            focus: true
            authManager: root.authManager
            client: root.client
            connection: root.connection
            onMinimizeRequested: root.minimizeRequested()
            onQuitRequested: root.quitRequested()
        }
    }

    Component {
        id: mainScreen
        ContentView {
            objectName: "mainView"
            focus: true
            controller: root.controller
            authManager: root.authManager
            connection: root.connection
            shortcuts: root.shortcuts
            onMinimizeRequested: root.minimizeRequested()
            onQuitRequested: root.quitRequested()
        }
    }
}
