#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zaz::test {

// A private PulseAudio daemon for tests: its own runtime folder and socket, one null sink, no
// connection to any real sound device. While it runs, this process (and the tools it starts)
// talk to it through PULSE_SERVER. The daemon is ended when the fixture goes away.
class PulseAudioFixture {
public:
    static inline const QString kSinkName = QStringLiteral("zaz_test_sink");

    PulseAudioFixture();
    ~PulseAudioFixture();
    PulseAudioFixture(const PulseAudioFixture&) = delete;
    PulseAudioFixture& operator=(const PulseAudioFixture&) = delete;

    // Starts the daemon (again, after stop or crash) and waits until it answers.
    bool start();
    // Ends the daemon politely and waits for it.
    void stop();
    // Kills the daemon outright, as a crash would.
    void crash();
    bool isRunning() const;
    QString error() const { return m_error; }
    QString serverAddress() const;

    // Points this process at a socket nobody listens on.
    void pointAtNoServer() const;

    // Runs pactl against the daemon; the output on success.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;
    // Starts playing a sound file on the default sink; the process is the caller's to wait for
    // (with the event loop running, so that captured buffers keep flowing). `options` go to
    // paplay (another sink, the application's name).
    class QProcess* startPlaying(const QString& file, const QStringList& options = {}) const;

    // Sound files made for the test in the fixture's folder (sox, espeak-ng).
    QString makeTone(double hertz, double amplitude, double seconds, int rate = 48000) const;
    QString makeSpeech(const QString& sentence) const;

    QProcessEnvironment environment() const;

private:
    bool run(const QString& program, const QStringList& arguments, int timeoutMs,
             QString* output = nullptr) const;
    void waitUntilGone();

    QTemporaryDir m_dir;
    qint64 m_pid = 0;
    mutable int m_fileCounter = 0;
    QString m_error;
};

} // namespace zaz::test
