// The phone's 1 kHz sine through the client and the real audio output, on
// OpenAL Soft's wave-file backend: the file holds a 1 kHz tone.
#include "PhoneStreamFraming.h"
#include "StreamFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(AudioOutput, PhoneSineIsOneKilohertzInTheFile)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("out.wav"));
    const QString conf = dir.filePath(QStringLiteral("alsoft.conf"));
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n"
                               "[wave]\nfile=%1\n")
                    .arg(wav)
                    .toUtf8());
    }
    qputenv("ALSOFT_CONF", conf.toLocal8Bit());
    qunsetenv("ALSOFT_DRIVERS");

    {
        psstest::StreamConnection c;
        ASSERT_TRUE(c.open());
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

    const Wave w = readWave(wav);
    ASSERT_GT(w.rate, 0);
    ASSERT_GT(w.channels, 0);
    // The median distance between rising zero crossings of the first
    // channel: a gap of silence (a pull that found too little, on a busy
    // machine) changes a few periods, not the median.
    std::vector<int> left;
    for (std::size_t i = 0; i + w.channels <= w.samples.size(); i += w.channels)
        left.push_back(w.samples[i]);
    std::vector<std::size_t> crossings;
    for (std::size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < -1000 && left[i] >= 0)
            crossings.push_back(i);
    ASSERT_GT(crossings.size(), 400u) << "less than 0.4 s of tone";
    std::vector<std::size_t> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double frequency = double(w.rate) / double(periods[periods.size() / 2]);
    EXPECT_NEAR(frequency, 1000.0, 30.0); // one sample of a 48-sample period is 2 %
}

} // namespace
