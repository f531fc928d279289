// Saves PNGs of the history and settings screens, filled with sample sessions and a real profile,
// and of the pages of an exported PDF. Usage: zaz_page_screenshots <output folder>
// Runs offscreen or on any X display; the settings and data folders are temporary.
#include "backend/AuthManager.h"
#include "backend/BackendAPIClient.h"
#include "context/ProfileManager.h"
#include "history/PdfExporter.h"
#include "history/SessionManager.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/IsolatedHome.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>
#include <poppler-qt6.h>

// Linking the four QML plugins registers their modules in the binary, so the inline QML below can
// import the Ui, History, Backend and Context modules.
Q_IMPORT_QML_PLUGIN(ZazizeRU_UiPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_BackendPlugin)
Q_IMPORT_QML_PLUGIN(ZazizeRU_ContextPlugin)

namespace {

// Output folder for every PNG: set once in main before the first shot, then read by shot and by
// the PDF page loop.
QString g_out;

// Builds a one-question session whose only pair takes the first mode as its own; modes.value(0)
// gives an empty string for an empty list instead of failing, and questionCount is set to 1 by
// hand to match the single pair.
InterviewSession sample(const QString& question, const QString& answer, const QDateTime& when,
                        const QStringList& modes, const std::optional<QString>& name = std::nullopt) {
    InterviewSession session;
    session.timestamp = when;
    session.sessionName = name;
    session.conversationHistory = {QAPair{QUuid::createUuid(), question, answer, modes.value(0)}};
    session.questionCount = 1;
    session.modesUsed = modes;
    return session;
}

// Waits while still processing events, so bindings, layout and popups catch up before a grab;
// shots use the 400 ms default, and clicks and key presses pass 150.
void settle(int ms = 400) {
    QTest::qWait(ms);
}

// Grabs the window after settling and saves it as name.png in g_out; a failed save only warns, so
// one missing image does not stop the run.
void shot(QQuickWindow& window, const QString& name) {
    settle();
    const QImage image = window.grabWindow();
    const QString path = g_out + "/" + name + ".png";
    if (image.save(path))
        qInfo("saved %s", qPrintable(path));
    else
        qWarning("could not save %s", qPrintable(path));
}

// Depth-first search for the first visible item with that objectName; an invisible match is
// skipped, but its children are still searched, and a null root or no match gives null.
QQuickItem* find(QQuickItem* root, const QString& objectName) {
    if (!root)
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == objectName && child->isVisible())
            return child;
        if (QQuickItem* found = find(child, objectName))
            return found;
    }
    return nullptr;
}

// Clicks the item's centre, mapped to window coordinates; a null item, as find returns for an
// absent name, only warns so the run goes on to the next screen.
void click(QQuickWindow& window, QQuickItem* item) {
    if (!item) {
        qWarning("nothing to click");
        return;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    settle(150);
}

// A panel-like frame around one screen, sized like the main panel.
QQuickItem* load(QQmlEngine& engine, QQuickWindow& window, const QByteArray& qml,
                 const QVariantMap& properties) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/screens.qml")));
    if (component.isError()) {
        qWarning() << component.errors();
        return nullptr;
    }
    // Required properties such as manager, profile and auth must be given at creation, so they go
    // in as initial properties instead of being set afterwards.
    auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!item)
        return nullptr;
    // The window becomes the QObject parent, so a frame that is never deleted still goes with the
    // window, and the parent item puts it into the scene; main still deletes each frame before
    // loading the next.
    item->setParent(&window);
    item->setParentItem(window.contentItem());
    return item;
}

} // namespace

int main(int argc, char** argv) {
    zaz::test::IsolatedHome home;
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("ZazizeRU"));
    app.setApplicationName(QStringLiteral("ZazizeRU"));
    // A fixed English (US) locale keeps month names and time formats the same in every capture.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The first argument names the output folder; without one, a screenshots folder under the
    // current directory is used, and mkpath creates any missing parents.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath() + "/screenshots";
    QDir().mkpath(g_out);

    // The sample store lives in a temporary folder removed on exit; the four sessions differ in
    // timestamp, modes and name, and the first answer carries bold text and a fenced code block,
    // so the list and detail screens show several kinds of content.
    QTemporaryDir sessionsDir;
    SessionManager sessions(sessionsDir.path());
    const QDateTime base(QDate(2025, 3, 14), QTime(9, 26), Qt::LocalTime);
    sessions.saveSession(
        sample("Tell me about a backend system you scaled",
               "At **DataPulse** I moved the ingest path to a queue.\n\n"
               "```python\n# batch the writes\nfor chunk in batched(rows, 500):\n    db.insert(chunk)\n```\n"
               "Throughput went from 2k to 40k rows per second.",
               base, {"AUTO", "CODING"}));
    sessions.saveSession(sample("Why do you want to join us?", "Because the **product** matters to me.",
                                base.addDays(-20), {"HOLD"}, QStringLiteral("Acme final round")));
    sessions.saveSession(sample("Reverse a linked list",
                                "```go\nfunc reverse(h *Node) *Node { return h }\n```",
                                base.addDays(12).addSecs(5 * 3600), {"CODING"}));
    sessions.saveSession(sample("Senior role: design a URL shortener", "Start from the read path.",
                                base.addDays(-41), {"AUTO", "HOLD"}));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    // 450 by 650 matches the frame size in the QML, so each grab shows exactly one panel.
    window.resize(450, 650);
    window.setColor(QColor("#2c3e44"));
    window.show();
    // A grab before the window is exposed would give no usable image, so the run ends with status
    // 1 instead.
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    // History.
    QQuickItem* frame = load(engine, window, R"(
import QtQuick
import ZazizeRU.Ui
import ZazizeRU.History
Rectangle {
    width: 450; height: 650
    radius: Theme.panelRadius
    color: Theme.panel
    border.width: 1
    border.color: Theme.panelOutline
    property alias view: view
    required property SessionManager manager
    ChatHistoryView { id: view; objectName: "historyView"; anchors.fill: parent; sessionManager: parent.manager }
}
)",
                             {{"manager", QVariant::fromValue(static_cast<QObject*>(&sessions))}});
    if (!frame)
        return 1;
    auto* view = qvariant_cast<QQuickItem*>(frame->property("view"));
    shot(window, "history-01-list");

    // history and its sessions list are reached through view properties, and setting searchText
    // filters the list directly without typing.
    QObject* history = qvariant_cast<QObject*>(view->property("history"));
    auto* list = qvariant_cast<QObject*>(history->property("sessions"));
    list->setProperty("searchText", QStringLiteral("mar"));
    shot(window, "history-02-search-month");
    list->setProperty("searchText", QStringLiteral("kubernetes"));
    shot(window, "history-03-no-match");
    list->setProperty("searchText", QString());

    // The first click enters select mode, two rows are toggled by file name through the list
    // model, and the second click on the same button leaves select mode again.
    click(window, find(view, "selectButton"));
    QQuickItem* listView = find(view, "sessionList");
    QMetaObject::invokeMethod(list, "toggleSelection", Q_ARG(QString, sessions.sessions().at(0).fileName));
    QMetaObject::invokeMethod(list, "toggleSelection", Q_ARG(QString, sessions.sessions().at(2).fileName));
    shot(window, "history-04-select");
    click(window, find(view, "selectButton"));
    Q_UNUSED(listView);

    // Rename in place.
    click(window, find(view, "editButton"));
    shot(window, "history-05-rename");
    click(window, find(view, "cancelName"));

    // Each confirmation is opened by an invokable call, shot, then cancelled, so all four sessions
    // stay for the later screens.
    QMetaObject::invokeMethod(history, "requestDelete", Q_ARG(QString, sessions.sessions().at(1).fileName));
    shot(window, "history-06-delete-confirm");
    QMetaObject::invokeMethod(history, "cancelDelete");

    // tapSession opens the detail page of that session, where the export button lives.
    QMetaObject::invokeMethod(history, "tapSession", Q_ARG(QString, sessions.sessions().at(1).fileName));
    shot(window, "history-07-detail");
    click(window, find(view, "exportButton"));
    shot(window, "history-08-export-menu");
    // Escape closes the export menu; startExport with 2 then opens the save dialog for the third
    // entry, which is the PDF export.
    QTest::keyClick(&window, Qt::Key_Escape);
    settle(150);

    QMetaObject::invokeMethod(view, "startExport", Q_ARG(QVariant, 2));
    shot(window, "history-08b-export-dialog");
    // Rejecting the dialog writes no file.
    if (QObject* dialog = view->findChild<QObject*>("saveDialog"))
        QMetaObject::invokeMethod(dialog, "reject");

    QMetaObject::invokeMethod(history, "showList");
    QMetaObject::invokeMethod(history, "requestClearAll");
    shot(window, "history-09-clear-all-confirm");
    QMetaObject::invokeMethod(history, "cancelClearAll");

    // Pointing the frame's manager at a store in a new subfolder switches the same view to its
    // empty state without rebuilding it.
    SessionManager emptyStore(sessionsDir.path() + "/empty");
    frame->setProperty("manager", QVariant::fromValue(static_cast<QObject*>(&emptyStore)));
    shot(window, "history-10-empty");
    // The history frame is deleted so the settings frame has the window's content item to itself.
    delete frame;

    // Settings.
    // A signed-in account, through a scripted login reply.
    zaz::test::ScriptedHttpServer server;
    // Login goes to a local scripted server, so the account rows show a signed-in user without a
    // real backend.
    if (!server.listen())
        return 1;
    BackendAPIClient client(server.baseUrl());
    AuthManager auth(&client);
    server.script("/auth/login",
                  zaz::test::ScriptedReply::json(200, R"({"access_token":"a","refresh_token":"r",)"
                                                      R"("email":"nira@example.com","username":"nira"})"));
    settle(200);
    // A failed login only warns; the other settings screens can still be taken.
    if (!zaz::test::awaitTask(auth.login("nira@example.com", "pw")).ok())
        qWarning("the scripted login failed; the account rows stay empty");
    ProfileManager profile;
    profile.setProperty("name", QStringLiteral("Nira Tolan"));
    profile.setProperty("preferredLanguage", QStringLiteral("Go"));
    frame = load(engine, window, R"(
import QtQuick
import ZazizeRU.Ui
import ZazizeRU.Context
import ZazizeRU.Backend
Rectangle {
    width: 450; height: 650
    radius: Theme.panelRadius
    color: Theme.panel
    border.width: 1
    border.color: Theme.panelOutline
    property alias view: view
    required property ProfileManager profile
    required property AuthManager auth
    SettingsView { id: view; anchors.fill: parent; profileManager: parent.profile; authManager: parent.auth }
}
)",
                 {{"auth", QVariant::fromValue(static_cast<QObject*>(&auth))},
                  {"profile", QVariant::fromValue(static_cast<QObject*>(&profile))}});
    if (!frame)
        return 1;
    view = qvariant_cast<QQuickItem*>(frame->property("view"));
    shot(window, "settings-01");
    // Scrolling to contentHeight minus the visible height shows the bottom of the page; contentY
    // then goes back to 0 so later clicks find items where the top of the page shows them.
    if (QQuickItem* scroller = find(view, "settingsScroller")) {
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        shot(window, "settings-01b-bottom");
        scroller->setProperty("contentY", 0);
    }
    click(window, find(view, "languageButton"));
    shot(window, "settings-02-language-menu");
    QTest::keyClick(&window, Qt::Key_Escape);
    settle(150);

    // pasteInstead opens paste mode; the text goes straight into pasteBuffer and is saved through
    // savePastedResume, then the default resume is removed so the error screen starts without one.
    click(window, find(view, "pasteInstead"));
    auto* form = qvariant_cast<QObject*>(view->property("form"));
    form->setProperty("pasteBuffer",
                      QStringLiteral("Nira Tolan\nSenior backend engineer, 8 years of Go and Python."));
    shot(window, "settings-03-paste");
    QMetaObject::invokeMethod(form, "savePastedResume");
    shot(window, "settings-04-resume-saved");
    profile.removeDefaultResume();

    // A resume that cannot be read: an image-only PDF has no text.
    QTemporaryDir files;
    // An empty file named resume.pages is imported to make settings show the resume error; if even
    // that file cannot be created the run stops with 1.
    const QString unsupported = files.filePath("resume.pages");
    if (QFile file(unsupported); !file.open(QIODevice::WriteOnly))
        return 1;
    profile.importDefaultResume(QUrl::fromLocalFile(unsupported));
    // The longer wait gives the import time to report before the shot.
    settle(600);
    shot(window, "settings-05-resume-error");

    QMetaObject::invokeMethod(form, "requestReset");
    shot(window, "settings-06-reset-confirm");
    delete frame;

    // The PDF export of the first session, page by page.
    InterviewSession longOne = sessions.sessions().at(1);
    QStringList lines;
    for (int i = 1; i <= 70; ++i)
        lines.append(QStringLiteral("Line %1 of a long answer that continues on the next page.").arg(i));
    longOne.conversationHistory.append(
        QAPair{QUuid::createUuid(), "Walk me through it", lines.join('\n'), "AUTO"});
    longOne.questionCount = longOne.conversationHistory.size();
    // A failed export, an unreadable document or a page that cannot be saved just skips its
    // images; the run still returns 0.
    const std::optional<QByteArray> pdf = PdfExporter::document(longOne);
    if (pdf) {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*pdf);
        for (int i = 0; document && i < document->numPages(); ++i) {
            // At 72 dpi one pixel matches one PDF point; page files are numbered from 1.
            const QImage page = document->page(i)->renderToImage(72, 72);
            const QString path = g_out + QStringLiteral("/export-pdf-page%1.png").arg(i + 1);
            if (page.save(path))
                qInfo("saved %s", qPrintable(path));
        }
    }
    return 0;
}
