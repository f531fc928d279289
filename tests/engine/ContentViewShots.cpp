// Saves PNGs of the main view in its live states (streaming, HOLD locked, CODING, Add Context)
// with a real controller against the real server and the fake model. Not a test: the screenshot
// script runs it with ZAZ_SCREENSHOT_DIR set to the folder to write into.
#include "backend/BackendConnection.h"
#include "tests/support/InterviewRig.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// Links the program's QML modules statically so the inline frame can import ZazizeRU.Engine and
// ZazizeRU.Theme, then walks one rig-backed InterviewController through a fixed run of states and
// grabs the window after each. The run lives in a single slot and its order matters: each step
// leaves the controller where the next one starts, so the session is started, its answer stopped,
// HOLD taken and left, and CODING filled before the later pictures. The rig's backend comes up
// before the controller is made, and the view is destroyed before the backend stops.
Q_IMPORT_QML_PLUGIN(ZazizeRU_ThemePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_EnginePlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)

using zaz::test::FakeModelServer;
using zaz::test::InterviewRig;

namespace {

// The panel as the overlay shows it: dark glass over a desktop-like backdrop.
const char* const kFrame = R"(
import QtQuick
import ZazizeRU.Engine
import ZazizeRU.Theme

Rectangle {
    id: frame
    required property InterviewController controller
    property QtObject connection: null
    width: 482
    height: 666
    gradient: Gradient {
        GradientStop { position: 0; color: "#34495e" }
        GradientStop { position: 1; color: "#5d7367" }
    }
    Rectangle {
        id: panel
        x: 16
        y: 0
        width: 450
        height: 650
        radius: Theme.panelRadius
        color: Theme.panel
        border.width: 1
        border.color: Theme.panelOutline
        clip: true
        ContentView {
            objectName: "mainView"
            anchors.fill: parent
            anchors.margins: 1
            controller: frame.controller
            connection: frame.connection
        }
    }
}
)";

// Something that looks like a code screenshot for the CODING thumbnails.
QImage codeScreenshot() {
    // A 640×400 picture on a dark fill, big enough that the thumbnail reads as code.
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(0x1e, 0x1e, 0x2e));
    QPainter painter(&image);
    QFont font(QStringLiteral("monospace"));
    font.setPixelSize(22);
    painter.setFont(font);
    const QStringList lines{QStringLiteral("def reverse(s):"), QStringLiteral("    # TODO"),
                            QStringLiteral("    return ..."), QString(),
                            QStringLiteral("print(reverse('abc'))")};
    // Baselines start at y 60 and step 40 px, so the five lines sit at 60, 100, 140, 180 and 220;
    // the empty fourth line leaves a gap, and only the line holding '#' is drawn green.
    for (int i = 0; i < lines.size(); ++i) {
        painter.setPen(lines.at(i).contains(QLatin1Char('#')) ? QColor(0x6a, 0x99, 0x55)
                                                              : QColor(0xd4, 0xd4, 0xd4));
        painter.drawText(30, 60 + i * 40, lines.at(i));
    }
    return image;
}

} // namespace

// m_rig owns the backend, fake model, audio source and controller; m_view shows the frame built
// around that controller; m_out is the folder every save writes into.
class ContentViewShots : public QObject {
    Q_OBJECT

    InterviewRig m_rig;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_view;
    QDir m_out;

    // The fixed 400 ms wait lets transitions finish before the grab. A failed check returns from
    // save only, but QTest still marks the run as failed.
    void save(const QString& name) {
        QTest::qWait(400); // animations settle
        const QImage image = m_view->grabWindow();
        QVERIFY(!image.isNull());
        const QString path = m_out.filePath(name + QStringLiteral(".png"));
        QVERIFY(image.save(path));
        qInfo("saved %s", qPrintable(path));
    }

private slots:
    // Without ZAZ_SCREENSHOT_DIR the run stops here, before any backend is started.
    void initTestCase() {
        const QString folder = qEnvironmentVariable("ZAZ_SCREENSHOT_DIR");
        QVERIFY2(!folder.isEmpty(), "set ZAZ_SCREENSHOT_DIR");
        QVERIFY(QDir().mkpath(folder));
        m_out = QDir(folder);
        const QString problem = m_rig.startBackend();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_rig.makeController();

        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view->setColor(Qt::transparent);
        m_view->setInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(&m_rig.controller())}});
        // The frame is compiled from the string above under a qrc URL; controller is a required
        // property, so creation fails and the error string is shown if it is missing.
        QQmlComponent component(m_view->engine());
        component.setData(kFrame, QUrl(QStringLiteral("qrc:/shots/Frame.qml")));
        QObject* frame = component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(&m_rig.controller())}});
        QVERIFY2(frame, qPrintable(component.errorString()));
        // The view takes the already created frame as its root, so rootObject() later returns it
        // and its connection property can be set.
        m_view->setContent(QUrl(), nullptr, frame);
        // 482×666 is the frame's own size: the 450×650 panel plus the backdrop margin around it.
        m_view->resize(482, 666);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanupTestCase() {
        m_view.reset();
        m_rig.stopBackend();
    }

    // Every step changes the controller, so moving or removing one changes what the later pictures
    // show.
    void shots() {
        InterviewController& controller = m_rig.controller();
        save(QStringLiteral("20-state-idle"));

        AddContextModel* context = controller.addContext();
        context->setContextExpanded(true);
        context->setManualContext(
            QStringLiteral("Senior backend engineer, 7 years. Go, Python, PostgreSQL, Kafka.\n"
                           "Applying for: Staff Engineer, Payments Platform."));
        save(QStringLiteral("21-state-add-context-open"));
        // The ready animation is lengthened to 1.5 s so the next save, after its 400 ms wait,
        // still catches it; the wait that follows lets it end before the session starts.
        context->setReadyAnimationDuration(std::chrono::milliseconds(1500));
        context->saveContext();
        save(QStringLiteral("22-state-add-context-saved"));
        QTRY_VERIFY(!context->showContextReadyAnimation());

        // Cleared so the AUTO intro appears on this start, and it is confirmed before the rig
        // speaks.
        controller.profileManager()->setNeverShowAutoIntro(false);
        controller.toggleSession();
        QTRY_VERIFY(controller.showAutoIntro());
        save(QStringLiteral("23-state-auto-intro"));
        controller.confirmAutoIntro(true);
        QTRY_VERIFY(controller.isInterviewActive() && !controller.isStartingSession());

        // Queued first, so the heard question right below takes this answer.
        m_rig.script().queueAnswer(QStringLiteral(
            "A hash map stores **key–value pairs** in buckets chosen by the key's hash, so lookups "
            "take O(1) on average. In **LedgerSync** I used one to dedupe payment events."));
        m_rig.hear(QStringLiteral("What is a hash map?"));
        // Two fragments and then a stall keep the stream open: the shot is taken once "O(1) space"
        // from the second fragment has arrived, and stopStreaming then ends it.
        m_rig.script().queueAnswer({FakeModelServer::fragment(QStringLiteral(
                                        "Walk the list once and flip each `next` pointer:\n\n```python\n"
                                        "def reverse(head):\n    prev = None\n")),
                                    FakeModelServer::fragment(QStringLiteral(
                                        "    while head:\n        # keep the rest before re-linking\n"
                                        "        head.next, prev, head = prev, head, head.next\n"
                                        "    return prev\n```\n\nIt runs in O(n) time and O(1) space")),
                                    FakeModelServer::stall()});
        controller.processTranscription(QStringLiteral("How would you reverse a linked list?"));
        QTRY_VERIFY_WITH_TIMEOUT(controller.liveAnswer().contains(QStringLiteral("O(1) space")), 10000);
        save(QStringLiteral("24-state-auto-streaming"));
        controller.editor()->stopStreaming();

        // This answer belongs to the question heard in HOLD; once it is sent the mode shows as
        // locked.
        m_rig.script().queueAnswer(QStringLiteral(
            "In my last team we disagreed about **rewriting the ledger service**. I wrote a one-page "
            "comparison, we ran a two-week spike, and the data settled it."));
        controller.modes()->handleHoldModeClick();
        QCOMPARE(controller.modes()->activeModeName(), QStringLiteral("HOLD"));
        save(QStringLiteral("25-state-hold-muted"));
        m_rig.hear(QStringLiteral("Tell me about a time you disagreed with your manager"));
        QTRY_VERIFY(controller.modes()->holdModeLocked());
        save(QStringLiteral("26-state-hold-locked"));

        // Back to AUTO first, and the guide setting is cleared so the CODING guide appears.
        controller.modes()->handleAutoModeClick();
        controller.profileManager()->setNeverShowCodingGuide(false);
        controller.handleCodingModeClick();
        QTRY_VERIFY(controller.modes()->showCodingGuide());
        save(QStringLiteral("27-state-coding-guide"));
        controller.modes()->dismissCodingGuide(false);

        // In CODING the two utterances and the drawn screenshot are gathered into the composer
        // rather than sent.
        m_rig.hear(QStringLiteral("Write a function to reverse a string in Python"));
        m_rig.hear(QStringLiteral("It should also handle unicode characters"));
        controller.modes()->attachScreenshot(codeScreenshot());
        save(QStringLiteral("28-state-coding-composer"));

        // The delete dialog is opened for its picture and cancelled, so the last question stays.
        controller.editor()->requestDeleteLastQuestion();
        save(QStringLiteral("29-state-delete-dialog"));
        controller.editor()->cancelDeleteLastQuestion();

        // A new start, caught while the capture comes up, where screen shares show the panel.
        controller.toggleSession();
        controller.setPanelsShowInScreenShares(true);
        m_rig.audioSource().holdStarts();
        controller.toggleSession();
        QTRY_VERIFY(controller.isStartingSession());
        save(QStringLiteral("30-state-starting"));
        m_rig.audioSource().releaseStarts();
        QTRY_VERIFY(!controller.isStartingSession());
        save(QStringLiteral("31-state-screen-share-notice"));
        controller.dismissScreenShareNotice();

        // The stream is broken for one picture and restored before the next step.
        m_rig.audioSource().breakStream(QStringLiteral("Connection terminated"));
        save(QStringLiteral("32-state-audio-interrupted"));
        m_rig.audioSource().restoreStream();

        // The fake model now answers with 503; forceFinalize sends the spoken audio at once, and
        // the failure shows as the audio-lost notice.
        m_rig.model().setErrorReply(503, R"({"error": {"message": "speech engine down"}})");
        m_rig.speak();
        m_rig.transcriber().forceFinalize();
        QTRY_VERIFY(!controller.audioLostNotice().isEmpty());
        save(QStringLiteral("33-state-audio-lost"));

        // Stopped, then started with the sound server refused, which leaves the controller
        // offering an audio retry.
        controller.toggleSession();
        m_rig.audioSource().setUnavailable(QStringLiteral("Connection refused"));
        controller.toggleSession();
        QTRY_VERIFY(controller.labels()->offersAudioRetry() && !controller.isStartingSession());
        save(QStringLiteral("34-state-no-sound-server"));

        // A service that reports no language model.
        m_rig.audioSource().setUnavailable({});
        if (controller.isInterviewActive())
            controller.toggleSession();
        // A scripted service whose /health reports a model status of "none" is what makes the
        // connection report a missing model.
        zaz::test::ScriptedHttpServer service;
        QVERIFY(service.listen());
        service.script(
            QStringLiteral("/health"),
            zaz::test::ScriptedReply::json(200, R"({"status":"healthy","model":{"status":"none"}})"));
        BackendAPIClient client(service.baseUrl());
        BackendConnection connection(&client, {service.baseUrl(), BackendConnection::Source::BuiltIn},
                                     service.baseUrl());
        m_view->rootObject()->setProperty("connection", QVariant::fromValue(&connection));
        connection.checkHealth();
        QTRY_VERIFY(connection.modelMissing());
        save(QStringLiteral("35-state-no-model"));
        // The connection lives on this slot's stack, so the frame stops pointing at it before the
        // slot returns.
        m_view->rootObject()->setProperty("connection", QVariant());
    }
};

// Runs as a GUI test, since the view needs a window to render into and grab from.
ZAZ_TEST_GUI_MAIN(ContentViewShots)
#include "ContentViewShots.moc"
