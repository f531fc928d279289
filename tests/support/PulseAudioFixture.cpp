/*
 * Runs a private PulseAudio daemon inside a temporary folder and drives it through command-line
 * tools. The constructor lays out the home, run/pulse and state folders, environment() points
 * HOME, the XDG and PULSE paths and PULSE_SERVER at them, and run() starts each tool with that
 * environment under a timeout. start() launches the daemon, reads its pid from the pid file it
 * writes, and polls `pactl info` until it answers. stop() and crash() signal that pid and wait for
 * it to vanish, so m_pid is the state that start, isRunning, stop and crash share.
 */
#include "tests/support/PulseAudioFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace zaz::test {

namespace {

// True while the process exists and is not a zombie waiting to be reaped.
bool processAlive(qint64 pid) {
    // Signal 0 sends nothing and only checks that the pid exists and may be signalled. A pid of 0
    // or less would address a process group, so it is turned away first.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')' is
    // used. The state letter is two bytes after it, past one space. With no ')' at all, the
    // process counts as alive.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

} // namespace

PulseAudioFixture::PulseAudioFixture() {
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("home"));
    root.mkpath(QStringLiteral("run/pulse"));
    root.mkpath(QStringLiteral("state"));
    // The XDG base directory rules expect the runtime folder to be reachable by its owner only
    // (mode 0700).
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

PulseAudioFixture::~PulseAudioFixture() {
    stop();
}

QString PulseAudioFixture::serverAddress() const {
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("run/native"));
}

QProcessEnvironment PulseAudioFixture::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("run/pulse")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    // Keep the daemon away from any desktop session of the machine running the tests.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// True only when the tool ends normally with exit code 0 within timeoutMs. On a timeout, or when
// the program cannot start, it is killed and reaped and `output` is left untouched.
bool PulseAudioFixture::run(const QString& program, const QStringList& arguments, int timeoutMs,
                            QString* output) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PulseAudioFixture::start() {
    // An already running daemon is kept, not restarted.
    if (isRunning())
        return true;
    // A killed daemon leaves its pid file behind, which would stop a new one from starting.
    QFile::remove(m_dir.filePath(QStringLiteral("run/pulse/pid")));
    // -n skips the default configuration script, an exit-idle-time of -1 keeps an idle daemon
    // alive, and --disallow-exit refuses client requests to quit. The anonymous unix socket is the
    // one serverAddress() names.
    const QStringList arguments{
        QStringLiteral("-n"),
        QStringLiteral("--daemonize=yes"),
        QStringLiteral("--system=false"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--disallow-exit"),
        QStringLiteral("--log-target=file:") + m_dir.filePath(QStringLiteral("pulseaudio.log")),
        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
            m_dir.filePath(QStringLiteral("run/native")),
        QStringLiteral("--load=module-null-sink sink_name=") + kSinkName,
    };
    // With --daemonize=yes this command returns once the daemon has forked, so the 20 s limit
    // bounds only the startup.
    if (!run(QStringLiteral("pulseaudio"), arguments, 20000)) {
        m_error = QStringLiteral("pulseaudio did not start");
        return false;
    }
    QFile pidFile(m_dir.filePath(QStringLiteral("run/pulse/pid")));
    // When the pid file cannot be read, or does not parse (toLongLong gives 0), m_pid keeps its
    // old value and isRunning() reports the daemon as absent.
    if (pidFile.open(QIODevice::ReadOnly))
        m_pid = pidFile.readAll().trimmed().toLongLong();

    QElapsedTimer waited;
    waited.start();
    // Retries every 50 ms for about 10 s until `pactl info` succeeds.
    while (!pactl({QStringLiteral("info")})) {
        if (waited.elapsed() > 10000) {
            m_error = QStringLiteral("pulseaudio does not answer on ") + serverAddress();
            return false;
        }
        QThread::msleep(50);
    }
    // Only after a successful start does this test process itself point at the daemon;
    // pointAtNoServer() overwrites this.
    qputenv("PULSE_SERVER", serverAddress().toUtf8());
    return true;
}

bool PulseAudioFixture::isRunning() const {
    return processAlive(m_pid);
}

// Waits at most 10 s, then clears m_pid even if the process is still there, so later calls treat
// the daemon as gone.
void PulseAudioFixture::waitUntilGone() {
    QElapsedTimer waited;
    waited.start();
    while (processAlive(m_pid) && waited.elapsed() < 10000)
        QThread::msleep(20);
    m_pid = 0;
}

void PulseAudioFixture::stop() {
    if (!isRunning())
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    waitUntilGone();
}

void PulseAudioFixture::crash() {
    if (!isRunning())
        return;
    ::kill(pid_t(m_pid), SIGKILL);
    waitUntilGone();
}

void PulseAudioFixture::pointAtNoServer() const {
    // Nothing in the fixture creates run/nobody-listens, so clients fail to connect.
    qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath(QStringLiteral("run/nobody-listens"))).toUtf8());
}

bool PulseAudioFixture::pactl(const QStringList& arguments, QString* output) const {
    return run(QStringLiteral("pactl"), arguments, 10000, output);
}

// The QProcess has no parent: the caller deletes it. It is returned even when paplay failed to
// start.
QProcess* PulseAudioFixture::startPlaying(const QString& file, const QStringList& options) const {
    auto* process = new QProcess;
    process->setProcessEnvironment(environment());
    process->start(QStringLiteral("paplay"), options + QStringList{file});
    return process;
}

QString PulseAudioFixture::makeTone(double hertz, double amplitude, double seconds, int rate) const {
    // m_fileCounter is mutable so that the const makers still give each file its own name:
    // tone-1.wav, then tone-2.wav, and so on.
    const QString file = m_dir.filePath(QStringLiteral("tone-%1.wav").arg(++m_fileCounter));
    // sox with -n uses no input file and writes mono 32-bit float at `rate`. makeTone(440, 0.5, 1)
    // gives one second of a 440 Hz sine at half scale, at 48000 Hz. An empty string means sox
    // failed.
    const QStringList arguments{
        QStringLiteral("-n"),
        QStringLiteral("-r"),
        QString::number(rate),
        QStringLiteral("-c"),
        QStringLiteral("1"),
        QStringLiteral("-e"),
        QStringLiteral("floating-point"),
        QStringLiteral("-b"),
        QStringLiteral("32"),
        file,
        QStringLiteral("synth"),
        QString::number(seconds),
        QStringLiteral("sine"),
        QString::number(hertz),
        QStringLiteral("vol"),
        QString::number(amplitude),
    };
    return run(QStringLiteral("sox"), arguments, 20000) ? file : QString();
}

QString PulseAudioFixture::makeSpeech(const QString& sentence) const {
    const QString file = m_dir.filePath(QStringLiteral("speech-%1.wav").arg(++m_fileCounter));
    // espeak-ng -w writes the spoken sentence to a WAV file instead of playing it; an empty string
    // means it failed.
    return run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), file, sentence}, 20000) ? file : QString();
}

} // namespace zaz::test
