// The private PulseAudio of the call scenarios and reading what it played.
#include "SoundServer.h"
#include "ProgramHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cmath>
#include <cstring>
#include <csignal>

#include <sys/prctl.h>

namespace programtest {

namespace {

constexpr int kRecordRate = 8000;

QProcessEnvironment serverEnvironment(const QString& folder, const QString& socket)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder + QStringLiteral("/state"));
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
    return environment;
}

} // namespace

SoundServer::~SoundServer()
{
    for (QProcess* process : {&m_recorder, &m_pacer, &m_server}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
}

bool SoundServer::start(const QString& folder, QString* error)
{
    m_folder = folder;
    m_socket = folder + QStringLiteral("/native");
    QDir().mkpath(folder);
    QFile script(folder + QStringLiteral("/default.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write ") + script.fileName();
        return false;
    }
    // The socket comes last: once it exists, the devices and defaults do.
    // The microphone is the speaker's monitor with a steady tone playing into
    // the speaker as well: the program hears the tone and its own playback,
    // and the monitor delivers in small steps once the program plays.
    script.write(QStringLiteral("load-module module-null-sink sink_name=vq_speaker rate=48000 channels=1\n"
                                "load-module module-sine sink=vq_speaker frequency=%1\n"
                                "set-default-sink vq_speaker\n"
                                "set-default-source vq_speaker.monitor\n"
                                "load-module module-native-protocol-unix socket=%2 auth-anonymous=1\n")
                     .arg(kMicrophoneHz)
                     .arg(m_socket)
                     .toUtf8());
    script.close();

    m_server.setProcessEnvironment(serverEnvironment(folder, m_socket));
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(folder + QStringLiteral("/pulseaudio.log"));
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                    script.fileName()});
    if (!m_server.waitForStarted(20000)) {
        *error = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }
    if (!waitFor([&] { return QFileInfo::exists(m_socket) || m_server.state() == QProcess::NotRunning; }, 20000)
        || m_server.state() == QProcess::NotRunning) {
        QFile log(folder + QStringLiteral("/pulseaudio.log"));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("pulseaudio did not come up:\n") + QString::fromUtf8(log.readAll());
        return false;
    }
    // A null sink with no client asking for short periods renders in blocks of
    // up to two seconds, and its monitor (the microphone) hands out nothing
    // until the block under way ends: a capture opened then would hear nothing
    // for longer than a sound card ever keeps it waiting. A reader asking for
    // short periods, kept for the server's life, makes it render in small
    // steps from the end of the first block on.
    const QString paced = folder + QStringLiteral("/pacer.raw");
    m_pacer.setProcessEnvironment(serverEnvironment(folder, m_socket));
    m_pacer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_pacer.setStandardOutputFile(paced);
    m_pacer.start(QStringLiteral("parec"), {QStringLiteral("--device=vq_speaker.monitor"), QStringLiteral("--raw"),
                                            QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                            QStringLiteral("--rate=%1").arg(kRecordRate),
                                            QStringLiteral("--latency-msec=10")});
    if (!m_pacer.waitForStarted(20000)
        || !waitFor([&] { return QFileInfo(paced).size() > 0 || m_pacer.state() == QProcess::NotRunning; }, 20000)
        || m_pacer.state() == QProcess::NotRunning) {
        *error = QStringLiteral("the speaker's monitor gave nothing to read");
        return false;
    }
    return true;
}

QStringList SoundServer::clientEnvironment() const
{
    // Small periods, as a sound card's: the server's null devices otherwise
    // run in blocks of up to two seconds.
    return {QStringLiteral("PULSE_SERVER=unix:") + m_socket, QStringLiteral("ALSOFT_DRIVERS=pulse"),
            QStringLiteral("PULSE_LATENCY_MSEC=30")};
}

QByteArray SoundServer::pactl(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(serverEnvironment(m_folder, m_socket));
    tool.start(QStringLiteral("pactl"), arguments);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return {};
    }
    return tool.exitCode() == 0 ? tool.readAllStandardOutput() : QByteArray();
}

void SoundServer::startRecording()
{
    m_recorder.setProcessEnvironment(serverEnvironment(m_folder, m_socket));
    m_recorder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_recorder.setStandardOutputFile(m_folder + QStringLiteral("/speaker.raw"));
    m_recorder.start(QStringLiteral("parec"), {QStringLiteral("--device=vq_speaker.monitor"), QStringLiteral("--raw"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                               QStringLiteral("--rate=%1").arg(kRecordRate)});
    m_recorder.waitForStarted(20000);
}

std::vector<int16_t> SoundServer::stopRecording()
{
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.terminate();
        if (!m_recorder.waitForFinished(10000)) {
            m_recorder.kill();
            m_recorder.waitForFinished(5000);
        }
    }
    QFile file(m_folder + QStringLiteral("/speaker.raw"));
    std::vector<int16_t> samples;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        samples.resize(std::size_t(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

double loudestTone(const std::vector<int16_t>& samples, double hz)
{
    // The least-squares fit of a sine and a cosine of the frequency.
    const std::size_t window = kRecordRate / 4;
    double best = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window / 2) {
        double s = 0, c = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double phase = 2 * M_PI * hz * double(i) / kRecordRate;
            s += samples[at + i] * std::sin(phase);
            c += samples[at + i] * std::cos(phase);
        }
        best = std::max(best, 2 * std::hypot(s, c) / double(window));
    }
    return best;
}

} // namespace programtest
