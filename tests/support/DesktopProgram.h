#pragma once

#include "tests/support/AccessibilityBus.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/InterviewModel.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SessionBusFixture.h"
#include "tests/support/XvfbFixture.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

namespace zaz::test {

// The real desktop program seen from the outside: on a private X display with a private sound
// server, signed in to a real zazizeru-server that listens on the backend address the program was
// built for, whose language model (and, when asked, speech engine) is the tests' fake one. The
// program is driven with clicks and played sound; what it does is read from its log, the sound
// server, the screen and its sessions folder; with accessibility on, its controls are found by
// their accessible names. Needs a running application object whose
// organisation and application names are the program's, in an isolated home.
class DesktopProgram {
public:
    struct Memory {
        qint64 rssKiB = 0;     // resident now
        qint64 peakRssKiB = 0; // highest resident so far
        qint64 pssKiB = 0;     // resident, shared pages divided among their users
    };

    // Where Start sits inside the 450×650 panel, for runs without accessibility: full width at
    // the bottom, 42 high, inside a 14-pixel margin.
    static constexpr QPoint kStartButton{225, 650 - 14 - 21};

    DesktopProgram(QString programBinary, QString serverBinary, QUrl backendAddress);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Why the program cannot be run against a private service here (an address that is not
    // loopback http://, or its port already taken); empty when it can.
    QString unavailableReason() const;

    // Display, sound server, fake model, zazizeru-server and a signed-in account whose tokens sit
    // where the program keeps them without a secret service, with every first-use guide
    // dismissed. Speech goes to pocketsphinx, or to the fake model when `modelTranscribes`.
    // Empty on success, otherwise what failed.
    QString prepare(bool modelTranscribes = false);
    // Before prepare(): the account is made, but the program starts signed out; it is signed in
    // with accountEmail() and accountPassword().
    void startSignedOut() { m_storeLogin = false; }
    QString accountEmail() const { return m_email; }
    static QString accountPassword();

    // Before launch(): the program gets a private session bus with the accessibility bus on it,
    // and exposes its controls there; accessibility() then reaches them.
    QString enableAccessibility();
    AccessibilityBus& accessibility();
    // The program's root on the accessibility bus, once it has registered there.
    std::optional<AccessibleNode> accessibleRoot(int timeoutMs = 30000);
    // Waits for a showing control of that role and name and clicks its middle, as a person with
    // a mouse would; the panel's controls must stand still first (the loudness meter moves them).
    bool clickControl(const QString& role, const QString& name, int timeoutMs = 30000);
    // The same for a name that changes with the state (a count in a label): the whole name matches.
    bool clickControl(const QString& role, const QRegularExpression& name, int timeoutMs = 30000);

    // An environment variable for the program from its next launch on (it wins over the ones
    // set here, QT_LOGGING_RULES included).
    void setProgramEnvironment(const QString& name, const QString& value) {
        m_extraEnvironment.insert(name, value);
    }

    // Starts the program and waits until its panel is mapped on the screen. Returns the time
    // from starting the process to the panel's map notification in milliseconds, or nothing
    // (see error()).
    std::optional<double> launch(int timeoutMs = 30000);
    // Waits until the stored login was accepted by the service.
    bool waitUntilSignedIn(int timeoutMs = 30000);
    // Ends the program (and waits for it); its log is kept.
    void quit();
    bool isRunning() const { return m_program.state() == QProcess::Running; }
    QString error() const { return m_error; }

    // Keeps the program's and the service's logs in `folder`.
    void writeLogs(const QString& folder);

    QByteArray programLog();
    int logCount(const char* line);
    // What the program reported hearing, in order, from the given log offset on.
    QStringList transcribedSince(qsizetype offset);
    // Every utterance heard has been finalised and transcribed, and the model has finished
    // every reply it started.
    bool speechSettled();

    // The X window of the main panel, once launched.
    quint32 panelWindow() const { return m_window.toUInt(); }
    QString display() const { return m_display.display(); }
    // The panel's place on the screen (no window manager runs, so it is where the program put it).
    QRect panelGeometry();
    // Clicks a point given in panel coordinates, as a person with a mouse would.
    bool click(QPoint point);
    // Gives the panel the keyboard and presses keys there, as xdotool names them ("Tab",
    // "shift+Tab", "space"), or types text.
    bool pressKey(const QString& key);
    bool type(const QString& text);
    // The panel as it looks now, written to `file`; null when the capture failed.
    QImage panelShot(const QString& file);

    // A spoken sentence as a WAV file: loud and unhurried, as the offline recogniser wants it.
    QString speak(const QString& sentence);
    // Plays a WAV into the sound server; true once it has been played to the end.
    bool play(const QString& file, int timeoutMs = 30000);
    // The program's recording streams on the sound server; -1 when they cannot be listed.
    int recordingStreams() const;

    QString sessionsFolder() const;
    QList<QJsonObject> savedSessions() const;
    // Every autosave writes a new file holding the conversation so far: the one that holds most.
    QJsonObject latestSession() const;

    std::optional<Memory> memory() const;
    // CPU time the program has used so far (all threads), in seconds.
    std::optional<double> cpuSeconds() const;

    FakeModelServer& model() { return m_model; }
    InterviewModel& script() { return m_script; }
    ServerProcess& server() { return *m_server; }

private:
    QString m_programBinary;
    QString m_serverBinary;
    QUrl m_backend;
    XvfbFixture m_display;
    PulseAudioFixture m_pulse;
    FakeModelServer m_model;
    InterviewModel m_script{m_model};
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<SessionBusFixture> m_sessionBus;
    std::unique_ptr<AccessibilityBus> m_accessibility;
    bool m_storeLogin = true;
    QString m_email;
    QTemporaryDir m_runtimeDir;
    QProcess m_program;
    QHash<QString, QString> m_extraEnvironment;
    QByteArray m_programLog;
    QString m_window;
    QString m_error;
    int m_speechFiles = 0;
};

// Runs a command-line tool to its end; its standard output, or nothing when it failed.
std::optional<QString> runTool(const QString& program, const QStringList& arguments, int timeoutMs = 20000);

} // namespace zaz::test
