#include "PhoneMusicSide.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace phonesim {

QVariantMap musicNotice(const QString& subMessage, const QVariant& value)
{
    return {{"TYPE", "NOTI"},
            {"MSG", "MusicMsgFromSrc"},
            {"PARAM", QVariantMap{{"MusicSubMsg", subMessage}, {"MusicParamInfo", value}}}};
}

QVariantMap musicTrack(const QString& title, const QString& artist, const QString& streamUri,
                       const QString& albumArtUri)
{
    return {{"MusicTitle", title},
            {"MusicArtist", artist},
            {"MusicCurUri", streamUri},
            {"MusicCurAlbumArtUri", albumArtUri}};
}

QString musicStreamUri(const QString& url, qint64 size, const QString& formatType)
{
    return formatType + url + QStringLiteral("&size=") + QString::number(size);
}

QByteArray makeSineMp3(int frequencyHz, double seconds, int channels)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("tone.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100").arg(frequencyHz).arg(seconds),
                  QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                  QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-id3v2_version"), QStringLiteral("0"),
                  QStringLiteral("-write_xing"), QStringLiteral("0"), out});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PhoneMusicLog::record(const QVariantMap& envelope)
{
    if (envelope.value("MSG").toString() != QLatin1String("MusicMsgFromSink"))
        return;
    const QVariantMap param = envelope.value("PARAM").toMap();
    if (param.value("MusicSubMsg").toString() == QLatin1String("MusicControl"))
        m_words << param.value("MusicParamInfo").toString();
}

}  // namespace phonesim
