// A sound server of the test's own for the program: PulseAudio on a socket in
// a folder of the test, with a silent speaker (a null sink) whose monitor the
// test records, and a microphone that hears a steady tone. The machine's own
// sound (if any) is never touched.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace programtest {

class SoundServer {
public:
    // The tone the microphone hears.
    static constexpr int kMicrophoneHz = 1000;

    ~SoundServer();

    // Starts the server in folder; false with the reason in error.
    bool start(const QString& folder, QString* error);
    // What a client needs to reach it (the program adds these to its own).
    QStringList clientEnvironment() const;
    // pactl's output for these arguments; empty when it fails.
    QByteArray pactl(const QStringList& arguments) const;

    // Records what the speaker plays, 8 kHz mono, until stopRecording.
    void startRecording();
    std::vector<int16_t> stopRecording();

private:
    QProcess m_server;
    // Reads the speaker's monitor in small periods for as long as the server
    // runs, so that the null sink renders as a sound card does.
    QProcess m_pacer;
    QProcess m_recorder;
    QString m_folder;
    QString m_socket;
};

// The amplitude of a sine of the given frequency in samples at 8 kHz, the
// best over windows of a quarter second.
double loudestTone(const std::vector<int16_t>& samples, double hz);

} // namespace programtest
