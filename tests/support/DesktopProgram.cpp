/*
 * Drives the real desktop program from outside for end-to-end tests. prepare() brings up the
 * display, sound server, fake model and a server on the port of the compiled-in backend address.
 * It then creates an account and writes tokens and dismissed guides into the shared settings.
 * launch() starts the program with an environment pointing at those fixtures and waits for its
 * panel to be mapped. The program is then operated with xdotool, played audio and, optionally, the
 * accessibility bus. It is observed through its accumulated log, pactl, screenshots, saved session
 * files and /proc.
 */
#include "tests/support/DesktopProgram.h"

#include "backend/BackendAPIClient.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/ProcMemory.h"
#include "tests/support/ProcessCpu.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <poll.h>
#include <xcb/xcb.h>

namespace zaz::test {

namespace {

// The title of a top-level window, as the program sets it (_NET_WM_NAME, else WM_NAME).
QString windowTitle(xcb_connection_t* connection, xcb_window_t window) {
    // _NET_WM_NAME has no predefined atom and is interned here; if that fails its slot becomes
    // XCB_ATOM_NONE and only WM_NAME is tried.
    const QByteArray netName = "_NET_WM_NAME";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(netName.size()), netName.constData()), nullptr);
    const xcb_atom_t names[] = {atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE), XCB_ATOM_WM_NAME};
    free(atom);
    for (const xcb_atom_t name : names) {
        if (name == XCB_ATOM_NONE)
            continue;
        // At most 256 32-bit units (1 KiB) of the property are fetched, so a longer title is cut
        // short.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (!reply)
            continue;
        // The value is decoded as UTF-8 whatever its declared type. An empty value falls through
        // to the next atom, and the result is empty when neither gives a title.
        const QString title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                                xcb_get_property_value_length(reply));
        free(reply);
        if (!title.isEmpty())
            return title;
    }
    return {};
}

// Watches the root window of a display for top-level windows being mapped.
class MapWatcher {
public:
    // xcb_connect fills in the display name's default screen number, and the roots iterator is
    // advanced that many times to reach that screen's root window.
    explicit MapWatcher(const QString& display) {
        int screenNumber = 0;
        m_connection = xcb_connect(display.toUtf8().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        // SubstructureNotify on the root reports a MapNotify for each child of the root, that is
        // each top-level window, being mapped.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t selected =
            xcb_change_window_attributes_checked(m_connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
        // The checked request is waited on, so isReady() is true only when the server accepted the
        // event mask; a failed connection also leaves it false.
        xcb_generic_error_t* error = xcb_request_check(m_connection, selected);
        m_ready = error == nullptr;
        free(error);
    }
    ~MapWatcher() { xcb_disconnect(m_connection); }

    bool isReady() const { return m_ready; }

    // The next mapped window's id and title, waiting at most `waitMs`; nothing if none.
    std::optional<std::pair<xcb_window_t, QString>> nextMapped(int waitMs) {
        // Waits once, up to waitMs, for the socket to become readable, then drains queued events.
        // Other events are freed and dropped, while events after the first MapNotify stay queued
        // for the next call.
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        (void)::poll(&descriptor, 1, waitMs);
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit of response_type marks events another client sent with SendEvent;
            // masking with 0x7f compares the event code alone.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            free(event);
            if (mapped)
                return std::make_pair(window, windowTitle(m_connection, window));
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    bool m_ready = false;
};

} // namespace

// Waits for the whole run. A tool that overruns is killed and reaped, and a crash or non-zero exit
// also counts as failure. Only standard output is returned.
std::optional<QString> runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

DesktopProgram::DesktopProgram(QString programBinary, QString serverBinary, QUrl backendAddress)
    : m_programBinary(std::move(programBinary))
    , m_serverBinary(std::move(serverBinary))
    , m_backend(std::move(backendAddress)) {}

// The program is ended before the server stops, and the server only if prepare() created it.
DesktopProgram::~DesktopProgram() {
    quit();
    if (m_server)
        m_server->stop();
    // The fake model must see its connections close before it goes away.
    (void)QTest::qWaitFor([this] { return m_model.openStreams() == 0; }, 5000);
}

QString DesktopProgram::unavailableReason() const {
    if (m_backend.scheme() != QLatin1String("http") ||
        (m_backend.host() != QLatin1String("127.0.0.1") && m_backend.host() != QLatin1String("localhost")))
        return QStringLiteral("the program was built for %1; running it against a private service needs a "
                              "loopback http:// backend address")
            .arg(m_backend.toString());
    // Something answering there would take the program's requests instead of our service.
    QTcpSocket probe;
    // A probe that connects within 2 s means the port is taken; a refused or timed-out probe
    // counts as free.
    probe.connectToHost(QHostAddress::LocalHost, quint16(m_backend.port(80)));
    if (probe.waitForConnected(2000))
        return QStringLiteral(
                   "port %1 of the compiled-in backend address is busy; stop whatever listens there")
            .arg(m_backend.port(80));
    return {};
}

// Each step returns its failure text at once, so the message names the first piece that did not
// come up; later steps rely on the earlier ones running.
QString DesktopProgram::prepare(bool modelTranscribes) {
    if (!m_display.isRunning())
        return m_display.error();
    if (!m_pulse.start())
        return m_pulse.error();
    if (!m_model.listen())
        return QStringLiteral("the fake model server could not listen");

    const int port = m_backend.port(80);
    m_server = std::make_unique<ServerProcess>(m_serverBinary);
    m_server->setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    m_server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_URL"), m_model.baseUrl());
    m_server->setEnvironmentValue(QStringLiteral("ZAZ_LLM_MODEL"), QStringLiteral("test-model"));
    if (modelTranscribes) {
        m_server->setEnvironmentValue(QStringLiteral("ZAZ_STT"), QStringLiteral("openai"));
        m_server->setEnvironmentValue(QStringLiteral("ZAZ_STT_URL"), m_model.baseUrl());
    }
    if (!m_server->start(30000))
        return QStringLiteral("zazizeru-server did not start: ") + QString::fromUtf8(m_server->log());
    // Checked after start because the port the server reports is the one the program will actually
    // reach.
    if (m_server->port() != port)
        return QStringLiteral("zazizeru-server listens on %1, not %2").arg(m_server->port()).arg(port);

    // An account made through the service's API; its tokens go where the program keeps them
    // when the desktop has no secret service, as after an earlier sign-in.
    BackendAPIClient client(m_server->baseUrl());
    // A random ten-character suffix keeps accounts from separate runs from colliding on name or
    // email.
    const QString name = QStringLiteral("desk") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString email = name + QStringLiteral("@example.com");
    m_email = email;
    // awaitTask spins a nested event loop until signup finishes, and a signup that hangs ends the
    // test run.
    const auto account = awaitTask(
        client.signup(email, name, accountPassword(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!account.ok())
        return QStringLiteral("signup failed: ") + account.error().description();
    // Default-constructed settings follow the application object's organisation and application
    // names, which must be the program's so that it reads this file.
    QSettings settings;
    // When signed out, no tokens are stored, but m_email still holds the address for signing in by
    // hand.
    if (m_storeLogin) {
        settings.setValue(QStringLiteral("zazizeru_jwt_token"), account.value().accessToken);
        settings.setValue(QStringLiteral("zazizeru_refresh_token"), account.value().refreshToken);
        settings.setValue(QStringLiteral("zazizeru_user_email"), email);
    }
    // A returning user who ticked "Don't show again" on every introduction.
    settings.setValue(QStringLiteral("neverShowAutoIntro"), true);
    settings.setValue(QStringLiteral("neverShowHoldIntro"), true);
    settings.setValue(QStringLiteral("neverShowCodingGuide"), true);
    // Flushed now so the file exists before launch(), and a failed write shows in status().
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("the settings file could not be written");
    return {};
}

std::optional<double> DesktopProgram::launch(int timeoutMs) {
    // Rebuilt from the test's environment on each launch, with display, sound, runtime folder and
    // session bus pointing at the fixtures.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), m_display.display());
    environment.insert(QStringLiteral("PULSE_SERVER"), m_pulse.serverAddress());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    if (m_sessionBus) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus->address());
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    } else {
        // Without accessibility, the bus address names a path in the runtime folder that this code
        // never creates, so the program has no session bus to reach.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_runtimeDir.filePath(QStringLiteral("no-bus")));
    }
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zaz.*=true"));
    // The program talks to the address it was built with, where this fixture's service listens.
    environment.remove(QStringLiteral("ZAZ_BACKEND_URL"));
    // Applied last so these override every value set above.
    for (auto it = m_extraEnvironment.cbegin(); it != m_extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    m_program.setProcessEnvironment(environment);
    // Merging stderr into stdout keeps all of the program's output in one ordered stream for
    // programLog().
    m_program.setProcessChannelMode(QProcess::MergedChannels);

    // Connected before the program starts, so the panel's map notification cannot slip past
    // unwatched.
    MapWatcher watcher(m_display.display());
    if (!watcher.isReady()) {
        m_error = QStringLiteral("cannot watch the display for the panel");
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    m_program.start(m_programBinary, {});
    if (!m_program.waitForStarted(10000)) {
        m_error = m_program.errorString();
        return std::nullopt;
    }
    // Polls the display in 5 ms slices and processes this process's events between them; it stops
    // early if the program exits. Windows with other titles are ignored. The time is read in
    // nanoseconds and given in milliseconds, so 1 234 567 890 ns gives 1234.56789 ms.
    while (clock.elapsed() < timeoutMs && m_program.state() == QProcess::Running) {
        const auto mapped = watcher.nextMapped(5);
        const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
        if (mapped && mapped->second == QLatin1String("ZazizeRU")) {
            // Kept as decimal text, the form xdotool takes and panelWindow() converts back.
            m_window = QString::number(mapped->first);
            return elapsedMs;
        }
        QCoreApplication::processEvents();
    }
    m_error = QStringLiteral("the panel did not appear:\n") + QString::fromUtf8(programLog());
    return std::nullopt;
}

bool DesktopProgram::waitUntilSignedIn(int timeoutMs) {
    return QTest::qWaitFor(
        [this] {
            // Both sides must show it: the server has answered /auth/me with 200 and the program
            // has logged that it restored its login. Both logs are searched in full on each poll.
            return m_server->log().contains("GET /auth/me 200") && programLog().contains("Auth restored");
        },
        timeoutMs);
}

// SIGTERM gets ten seconds, then a kill gets five more. The last programLog() pulls output still
// in the pipe so it outlives the process.
void DesktopProgram::quit() {
    if (m_program.state() == QProcess::NotRunning)
        return;
    m_program.terminate();
    if (!m_program.waitForFinished(10000)) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    programLog();
}

void DesktopProgram::writeLogs(const QString& folder) {
    QDir().mkpath(folder);
    // Without a server, server.log is written empty.
    const QList<std::pair<QString, QByteArray>> logs{
        {QStringLiteral("program.log"), programLog()},
        {QStringLiteral("server.log"), m_server ? m_server->log() : QByteArray()}};
    for (const auto& [name, text] : logs) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }
}

// QProcess hands out each byte only once, so output is appended here and the whole history
// returned; every reader goes through this method so nothing is lost.
QByteArray DesktopProgram::programLog() {
    m_programLog += m_program.readAll();
    return m_programLog;
}

int DesktopProgram::logCount(const char* line) {
    return int(programLog().count(line));
}

// Takes the rest of the line after each marker at or after offset, trimmed, and an unterminated
// last line runs to the end. A log holding "📝 Transcribed: hello there\n" yields "hello there".
QStringList DesktopProgram::transcribedSince(qsizetype offset) {
    QStringList texts;
    static const QByteArray kMarker = "📝 Transcribed: ";
    const QByteArray log = programLog();
    for (qsizetype at = log.indexOf(kMarker, offset); at >= 0; at = log.indexOf(kMarker, at + 1)) {
        const qsizetype from = at + kMarker.size();
        const qsizetype end = log.indexOf('\n', from);
        texts.append(QString::fromUtf8(log.mid(from, end < 0 ? -1 : end - from)).trimmed());
    }
    return texts;
}

bool DesktopProgram::speechSettled() {
    // Every utterance ended has its text or its error, whether it was streamed or posted whole.
    const int ended = logCount("Speech ended after") + logCount("FORCE FINALIZE");
    // Starts must equal ends, ends must equal results, and no reply stream may be open. Example: 3
    // starts, 2 ended plus 1 forced, and 2 transcribed plus 1 error is settled once the model has
    // no stream open.
    return logCount("Speech started") == ended &&
           ended == logCount("Transcribed: ") + logCount("Transcription error") && m_model.openStreams() == 0;
}

// xdotool prints KEY=value lines. Only lines with a key before the '=' are kept, and a missing key
// reads as 0.
QRect DesktopProgram::panelGeometry() {
    const auto shell = runTool(QStringLiteral("xdotool"),
                               {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window});
    if (!shell)
        return {};
    QHash<QString, int> values;
    for (const QString& line : shell->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// mousemove --window takes coordinates relative to that window, which is why point is given in
// panel coordinates.
bool DesktopProgram::click(QPoint point) {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                    QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                    QStringLiteral("1")})
        .has_value();
}

// --sync waits until the focus has really moved before keys are sent, and --clearmodifiers
// releases held modifiers for the keystroke.
bool DesktopProgram::pressKey(const QString& key) {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window, QStringLiteral("key"),
                    QStringLiteral("--clearmodifiers"), key})
        .has_value();
}

// Typed with a 20 ms pause between characters.
bool DesktopProgram::type(const QString& text) {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window, QStringLiteral("type"),
                    QStringLiteral("--delay"), QStringLiteral("20"), text})
        .has_value();
}

QImage DesktopProgram::panelShot(const QString& file) {
    const QRect panel = panelGeometry();
    if (panel.isEmpty())
        return {};
    // X geometry form: a 450×650 panel at (100,50) gives 450x650+100+50. +repage drops the crop
    // offset from the saved image.
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(panel.width()).arg(panel.height()).arg(panel.x()).arg(panel.y());
    if (!runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QStringLiteral("-crop"), crop, QStringLiteral("+repage"), file}))
        return {};
    return QImage(file);
}

QString DesktopProgram::accountPassword() {
    return QStringLiteral("a long desktop password");
}

// Must come before launch(), which reads m_sessionBus to choose the bus address and to turn
// accessibility on.
QString DesktopProgram::enableAccessibility() {
    m_sessionBus = std::make_unique<SessionBusFixture>();
    if (!m_sessionBus->isRunning() || !m_sessionBus->enableService(QStringLiteral("org.a11y.Bus")))
        return QStringLiteral("no session bus with the accessibility bus: ") + m_sessionBus->error();
    return {};
}

// Created on first use; without enableAccessibility() it gets an empty address.
AccessibilityBus& DesktopProgram::accessibility() {
    if (!m_accessibility)
        m_accessibility =
            std::make_unique<AccessibilityBus>(m_sessionBus ? m_sessionBus->address() : QString());
    return *m_accessibility;
}

// Polls until an application registered under the program's name appears, and gives nothing if the
// timeout passes first.
std::optional<AccessibleNode> DesktopProgram::accessibleRoot(int timeoutMs) {
    std::optional<AccessibleNode> root;
    (void)QTest::qWaitFor(
        [&] { return (root = accessibility().application(QStringLiteral("ZazizeRU"))).has_value(); },
        timeoutMs);
    return root;
}

bool DesktopProgram::clickControl(const QString& role, const QString& name, int timeoutMs) {
    // The plain name is escaped and anchored, so it must equal the whole label: "Start" does not
    // match "Start over".
    return clickControl(
        role, QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(name))),
        timeoutMs);
}

bool DesktopProgram::clickControl(const QString& role, const QRegularExpression& name, int timeoutMs) {
    const std::optional<AccessibleNode> root = accessibleRoot(timeoutMs);
    if (!root)
        return false;
    std::optional<AccessibleNode> control;
    const bool found = QTest::qWaitFor(
        [&] {
            QList<AccessibleNode> matching;
            // Exactly one match is needed. With none, or several showing controls of that role and
            // label, the wait goes on, so an ambiguous name fails at the timeout.
            for (const AccessibleNode& node : accessibility().descendants(*root)) {
                if (node.showing() && node.role == role && name.match(node.label()).hasMatch())
                    matching.append(node);
            }
            control = matching.size() == 1 ? std::optional(matching.first()) : std::nullopt;
            return control.has_value();
        },
        timeoutMs);
    if (!found)
        return false;
    // Where it is, read until it is the same twice in a row: the loudness meter may move it.
    QRect place;
    QRect previous;
    // Extents are read until two readings in a row agree and are not empty; the first reading
    // compares with an empty rectangle, so it cannot end the wait.
    const bool still = QTest::qWaitFor(
        [&] {
            previous = place;
            place = accessibility().extents(*control);
            return !place.isEmpty() && place == previous;
        },
        timeoutMs);
    // Extents are screen coordinates, and subtracting the panel's top-left gives the panel
    // coordinates click() takes: centre (325,600) with the panel at (100,50) gives (225,550).
    return still && click(place.center() - panelGeometry().topLeft());
}

QString DesktopProgram::speak(const QString& sentence) {
    // Each sentence gets a new numbered file in the runtime folder, so earlier recordings are
    // kept.
    const QString file = m_runtimeDir.filePath(QStringLiteral("speech-%1.wav").arg(++m_speechFiles));
    const bool made = runTool(QStringLiteral("espeak-ng"),
                              {QStringLiteral("-a"), QStringLiteral("200"), QStringLiteral("-s"),
                               QStringLiteral("140"), QStringLiteral("-w"), file, sentence})
                          .has_value();
    return made ? file : QString();
}

bool DesktopProgram::play(const QString& file, int timeoutMs) {
    // The player is owned here and destroyed on return. Success needs it to have ended within the
    // timeout with a normal zero exit.
    std::unique_ptr<QProcess> player(m_pulse.startPlaying(file));
    return QTest::qWaitFor([&] { return player->state() == QProcess::NotRunning; }, timeoutMs) &&
           player->exitStatus() == QProcess::NormalExit && player->exitCode() == 0;
}

int DesktopProgram::recordingStreams() const {
    QString output;
    if (!m_pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                       &output))
        return -1;
    // pactl prints one line per recording stream, so the count of non-empty lines is the stream
    // count.
    return int(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

QString DesktopProgram::sessionsFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/ZazizeRU/Sessions");
}

QList<QJsonObject> DesktopProgram::savedSessions() const {
    QList<QJsonObject> sessions;
    const QDir folder(sessionsFolder());
    // Unreadable files are skipped, and a file that is not a JSON object adds an empty object.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            sessions.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return sessions;
}

QJsonObject DesktopProgram::latestSession() const {
    QJsonObject latest;
    // Keeps the highest questionCount, and on a tie the first listed wins. With no sessions, or
    // none above 0, the result is empty.
    for (const QJsonObject& session : savedSessions()) {
        if (session.value(QLatin1String("questionCount")).toInt() >
            latest.value(QLatin1String("questionCount")).toInt())
            latest = session;
    }
    return latest;
}

std::optional<double> DesktopProgram::cpuSeconds() const {
    const qint64 pid = m_program.processId();
    // Without a running process processId() is 0, which gives nothing.
    return pid > 0 ? processCpuSeconds(pid) : std::nullopt;
}

std::optional<DesktopProgram::Memory> DesktopProgram::memory() const {
    const qint64 pid = m_program.processId();
    const QString status = procFile(pid, QStringLiteral("status"));
    const QString rollup = procFile(pid, QStringLiteral("smaps_rollup"));
    // VmRSS and VmHWM come from /proc/<pid>/status and Pss from smaps_rollup; any field read as
    // negative makes the whole result nothing.
    const Memory memory{procFieldKiB(status, QStringLiteral("VmRSS")),
                        procFieldKiB(status, QStringLiteral("VmHWM")),
                        procFieldKiB(rollup, QStringLiteral("Pss"))};
    if (memory.rssKiB < 0 || memory.peakRssKiB < 0 || memory.pssKiB < 0)
        return std::nullopt;
    return memory;
}

} // namespace zaz::test
