// The music player for real: the phone's mp3 tone (made by ffmpeg) served on
// loopback, decoded and played into OpenAL Soft's wave-file backend, where
// the tone is measured; and what the player refuses to open.
#include "phone_features/MusicStreamPlayer.h"

#include "PhoneHttpServer.h"
#include "PhoneMusicSide.h"
#include "QtTestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using LoadResult = MusicPlayerBackend::LoadResult;

// OpenAL Soft reads its configuration once per process, before the first device opens.
QString waveFile()
{
    static QTemporaryDir dir;
    static const QString wav = [] {
        const QString path = dir.filePath("out.wav");
        QFile conf(dir.filePath("alsoft.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return QString();
        conf.write(QStringLiteral("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n"
                                  "[wave]\nfile=%1\n")
                       .arg(path)
                       .toUtf8());
        qputenv("ALSOFT_CONF", conf.fileName().toLocal8Bit());
        qunsetenv("ALSOFT_DRIVERS");
        return path;
    }();
    return wav;
}

// The first channel's median period between rising zero crossings, in Hz;
// 0 with fewer than minCrossings crossings.
double toneFrequency(const QString& wavPath, std::size_t minCrossings)
{
    QFile f(wavPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray b = f.readAll();
    int rate = 0;
    int channels = 0;
    std::vector<std::size_t> crossings;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(b.constData() + at + 4);
        if (id == "fmt ") {
            channels = qFromLittleEndian<quint16>(b.constData() + at + 10);
            rate = int(qFromLittleEndian<quint32>(b.constData() + at + 12));
        }
        else if (id == "data" && channels > 0) {
            const qsizetype frames = std::min<qsizetype>(size, b.size() - at - 8) / 2 / channels;
            bool low = false;
            for (qsizetype i = 0; i < frames; ++i) {
                const qint16 s = qFromLittleEndian<qint16>(b.constData() + at + 8 + 2 * i * channels);
                if (s < -1000)
                    low = true;
                else if (low && s >= 0) {
                    crossings.push_back(std::size_t(i));
                    low = false;
                }
            }
            break;
        }
        at += 8 + size;
    }
    if (crossings.size() < minCrossings || rate == 0)
        return 0;
    std::vector<std::size_t> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return double(rate) / double(periods[periods.size() / 2]);
}

std::optional<LoadResult> loadAndWait(MusicStreamPlayer& player, const QUrl& url)
{
    std::optional<LoadResult> result;
    player.load(url, [&](LoadResult r) { result = r; });
    vqtest::spinUntil([&] { return result.has_value(); }, 15000);
    return result;
}

TEST(MusicStreamPlayer, PlaysThePhonesMp3ToTheEndAt440Hz)
{
    const QString wav = waveFile();
    ASSERT_FALSE(wav.isEmpty());
    const QByteArray mp3 = phonesim::makeSineMp3(440, 1.5);
    ASSERT_FALSE(mp3.isEmpty()) << "ffmpeg is not installed";
    phonesim::PhoneHttpServer phone;
    ASSERT_TRUE(phone.listen());
    phone.setAnswer("/music/track.mp3", {200, mp3, "audio/mpeg"});
    const QUrl url(phone.baseUrl() + "/music/track.mp3");

    {
        MusicStreamPlayer player;
        int ends = 0;
        player.setEndOfItemHandler([&] { ++ends; });
        EXPECT_EQ(loadAndWait(player, url), LoadResult::Playable);
        player.play();
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(vqtest::spinUntil([&] { return ends == 1; }, 10000)) << "the end of the item was not reported";
        player.stop();  // the output closes its device and the file is complete
        EXPECT_EQ(phone.totalRequests(), phone.requestCount("/music/track.mp3"));
    }
    EXPECT_NEAR(toneFrequency(wav, 300), 440.0, 10.0) << "0 means less than 0.7 s of tone";
}

// An mp3 whose frames turn mono halfway: each frame is read in its own
// layout and the whole track plays.
TEST(MusicStreamPlayer, PlaysAnMp3WhoseFramesTurnMono)
{
    const QString wav = waveFile();
    ASSERT_FALSE(wav.isEmpty());
    const QByteArray mp3 = phonesim::makeSineMp3(440, 0.8, 2) + phonesim::makeSineMp3(440, 0.8, 1);
    ASSERT_FALSE(mp3.isEmpty()) << "ffmpeg is not installed";
    phonesim::PhoneHttpServer phone;
    ASSERT_TRUE(phone.listen());
    phone.setAnswer("/music/joined.mp3", {200, mp3, "audio/mpeg"});

    MusicStreamPlayer player;
    int ends = 0;
    player.setEndOfItemHandler([&] { ++ends; });
    EXPECT_EQ(loadAndWait(player, QUrl(phone.baseUrl() + "/music/joined.mp3")), LoadResult::Playable);
    player.play();
    EXPECT_TRUE(vqtest::spinUntil([&] { return ends == 1; }, 10000)) << "the end of the item was not reported";
    player.stop();
}

TEST(MusicStreamPlayer, RefusesWhatIsNoTrackOnThePhonesServer)
{
    phonesim::PhoneHttpServer phone;
    ASSERT_TRUE(phone.listen());
    phone.setAnswer("/text", {200, QByteArray(4096, 'x'), "text/plain"});
    MusicStreamPlayer player;
    struct Case {
        const char* what;
        QUrl url;
    } cases[] = {
        {"not found", QUrl(phone.baseUrl() + "/missing.mp3")},
        {"no audio in the body", QUrl(phone.baseUrl() + "/text")},
        {"a local file", QUrl::fromLocalFile(waveFile())},
        {"another scheme", QUrl("https://127.0.0.1:1/track.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = loadAndWait(player, c.url);
        ASSERT_TRUE(result.has_value());
        EXPECT_NE(*result, LoadResult::Playable);
    }
    // Nothing was made current: play does nothing.
    player.play();
    EXPECT_FALSE(player.isPlaying());
}

}  // namespace
