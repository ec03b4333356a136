// The phone's sound through the stream clients and the real audio output, on
// OpenAL Soft's wave-file backend: the file holds the phone's tone.
#include "PhoneStreamFraming.h"
#include "StreamFixture.h"
#include "WfdSessionFixture.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

struct Wave {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

Wave readWave(const QString& path)
{
    Wave w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray b = f.readAll();
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(b.constData() + at + 4);
        if (id == "fmt ") {
            w.channels = qFromLittleEndian<quint16>(b.constData() + at + 10);
            w.rate = int(qFromLittleEndian<quint32>(b.constData() + at + 12));
        } else if (id == "data") {
            const qsizetype n = std::min<qsizetype>(size, b.size() - at - 8) / 2;
            for (qsizetype i = 0; i < n; ++i)
                w.samples.push_back(qFromLittleEndian<qint16>(b.constData() + at + 8 + 2 * i));
            break;
        }
        at += 8 + size;
    }
    return w;
}

// OpenAL Soft reads its configuration once per process: every test shares one
// wave file, which each opening of the output device writes afresh.
QString waveFile()
{
    static QTemporaryDir dir;
    static const QString wav = [] {
        const QString path = dir.filePath(QStringLiteral("out.wav"));
        const QString conf = dir.filePath(QStringLiteral("alsoft.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(QStringLiteral("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n"
                               "[wave]\nfile=%1\n")
                    .arg(path)
                    .toUtf8());
        qputenv("ALSOFT_CONF", conf.toLocal8Bit());
        qunsetenv("ALSOFT_DRIVERS");
        return path;
    }();
    return wav;
}

// Whether the output has said it plays: from then on it pulls at the sound's
// pace. Its device opens on a thread of its own, which takes a good part of
// a second in a sanitized build; sound buffered past the latency cap before
// the first pull is dropped whole, as the phone's late sound would be.
class OutputPlaying {
public:
    OutputPlaying()
    {
        platform::log::setSink([this](platform::log::Level, std::string_view tag, std::string_view message) {
            if (tag == "AudioOutput" && message.substr(0, 7) == "playing")
                m_playing = true;
            std::fprintf(stderr, "[%.*s] %.*s\n", int(tag.size()), tag.data(), int(message.size()), message.data());
        });
    }
    ~OutputPlaying() { platform::log::setSink({}); }
    bool operator()() const { return m_playing; }

private:
    std::atomic<bool> m_playing{false};
};

// The median distance between rising zero crossings of the first channel: a
// gap of silence (a pull that found too little, on a busy machine) changes a
// few periods, not the median. 0 with fewer than minCrossings crossings.
double medianFrequency(const Wave& w, std::size_t minCrossings)
{
    if (w.rate <= 0 || w.channels <= 0)
        return 0;
    std::vector<int> left;
    for (std::size_t i = 0; i + w.channels <= w.samples.size(); i += w.channels)
        left.push_back(w.samples[i]);
    // A rise counts once the wave was well below zero since the last one, so
    // noise near zero adds none, whatever the step between samples.
    std::vector<std::size_t> crossings;
    bool low = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] < -1000) {
            low = true;
        } else if (low && left[i] >= 0) {
            crossings.push_back(i);
            low = false;
        }
    }
    if (crossings.size() < minCrossings)
        return 0;
    std::vector<std::size_t> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return double(w.rate) / double(periods[periods.size() / 2]);
}

TEST(AudioOutput, PhoneSineIsOneKilohertzInTheFile)
{
    const QString wav = waveFile();
    ASSERT_FALSE(wav.isEmpty());

    {
        OutputPlaying playing;
        psstest::StreamConnection c;
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(vqtest::spinUntil([&] { return playing(); }, 10000)) << "the output never played";
        // 1.2 s of sine in 20 ms packets, paced as the phone sends them,
        // 150 ms ahead so a pull never finds too little.
        QElapsedTimer clock;
        clock.start();
        std::int64_t sent = 0;
        while (sent < 48000 * 12 / 10) {
            const std::int64_t due = clock.elapsed() * 48 + 48 * 150;
            if (sent < due) {
                c.phone.send(phonesim::streamPacket(phonesim::StreamTypeAudio, phonesim::pcmSine(1000, sent, 960)));
                sent += 960;
            }
            vqtest::spinFor(2);
        }
        vqtest::spinFor(200);
        c.close(); // the output closes its device and the file is complete
    }

    // One sample of a 48-sample period is 2 %.
    EXPECT_NEAR(medianFrequency(readWave(wav), 400), 1000.0, 30.0) << "0 means less than 0.4 s of tone";
}

// The Wi-Fi Display sink's AAC, decoded and turned into S16 for the same output.
TEST(AudioOutput, WifiDisplayAacIsItsSineInTheFile)
{
    // The demuxer's first look at the stream finds no picture size and looks
    // again for up to 2 s: 6 s of stream leave enough tone after it.
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 180, true});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    const QString wav = waveFile();
    ASSERT_FALSE(wav.isEmpty());
    {
        psstest::StreamingSession s;
        psstest::StatusLog log;
        ASSERT_TRUE(s.negotiate("127.0.0.1"));
        // Sent at the pace it plays, 150 ms ahead.
        QElapsedTimer clock;
        clock.start();
        const double perMs = double(packets.size()) / 6000.0;
        std::size_t next = 0;
        while (next < packets.size()) {
            const auto due = std::size_t((double(clock.elapsed()) + 150.0) * perMs);
            while (next < packets.size() && next < due)
                s.media.sendTo(s.rtpPort, packets[next++]);
            vqtest::spinFor(2);
        }
        vqtest::spinFor(300);
        PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
        ASSERT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
    }
    // One sample of a 109-sample period is 1 %.
    EXPECT_NEAR(medianFrequency(readWave(wav), 300), 440.0, 10.0) << "0 means less than 0.7 s of tone";
}

} // namespace
