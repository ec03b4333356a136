/*
 * Builds one second of ring tone in memory and feeds it to an audio output by callback. Each
 * play() starts again from the first sample with a new output; once the samples run out the
 * callback supplies silence until pause() drops the output.
 */
#include "CallForwarding/DefaultRingtone.h"

#include "platform/AudioOutput.h"

#include <cmath>
#include <cstring>
#include <numbers>

QByteArray DefaultRingtone::samples()
{
    // 0.4 s on, 0.2 s off, 0.4 s on, with 10 ms ramps against clicks.
    constexpr double kOn = 0.4, kOff = 0.2;
    const int onSamples = int(kOn * kSampleRate);
    const int offSamples = int(kOff * kSampleRate);
    const int ramp = kSampleRate / 100;
    // Two bytes a sample: (2 * 19200 + 9600) * 2 = 96000 bytes. The zero fill is the silence
    // between the bursts.
    QByteArray out((2 * onSamples + offSamples) * 2, '\0');
    auto* pcm = reinterpret_cast<int16_t*>(out.data());
    for (int burst = 0; burst < 2; ++burst) {
        const int start = burst * (onSamples + offSamples);
        for (int i = 0; i < onSamples; ++i) {
            const double t = double(i) / kSampleRate;
            // With a ramp of 480 samples, sample 0 gets 0, sample 240 gets 0.5, and the last one
            // 1/480.
            const double envelope = std::min({1.0, double(i) / ramp, double(onSamples - i) / ramp});
            const double value = 0.5 * (std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 480 * t));
            pcm[start + i] = int16_t(value * envelope * 9000);
        }
    }
    return out;
}

RingtoneFactory DefaultRingtone::factory()
{
    return [] { return std::make_unique<DefaultRingtone>(); };
}

DefaultRingtone::DefaultRingtone() : m_samples(samples()) {}

DefaultRingtone::~DefaultRingtone()
{
    pause();
}

void DefaultRingtone::play()
{
    pause();
    m_position = 0;
    m_output = std::make_unique<platform::AudioOutput>(
        platform::AudioOutput::Format{kSampleRate, 1, 2}, 1920, [this](char* out, std::size_t bytes) {
            const std::size_t at = m_position.load();
            // Past the end left is 0, which also keeps the unsigned subtraction from wrapping.
            const std::size_t left = at < std::size_t(m_samples.size()) ? m_samples.size() - at : 0;
            const std::size_t n = std::min(left, bytes);
            std::memcpy(out, m_samples.constData() + at, n);
            std::memset(out + n, 0, bytes - n);
            m_position = at + n;
        });
    m_output->start();
}

void DefaultRingtone::pause()
{
    if (m_output)
        m_output->stop();
    m_output.reset();
}
