// The application's own ringtone: two short rings of a two-tone chord, made
// in memory and played once through the sound output.
#pragma once

#include "CallForwarding/RemoteCallController.h"

#include <QByteArray>

#include <atomic>
#include <memory>

namespace platform {
class AudioOutput;
}

class DefaultRingtone : public RingtonePlayer {
public:
    static constexpr int kSampleRate = 48000;

    DefaultRingtone();
    ~DefaultRingtone() override;
    void play() override;
    void pause() override;

    // Mono 16-bit samples of the ring pattern.
    static QByteArray samples();
    static RingtoneFactory factory();

private:
    const QByteArray m_samples;
    std::atomic<std::size_t> m_position{0};
    std::unique_ptr<platform::AudioOutput> m_output;
};
