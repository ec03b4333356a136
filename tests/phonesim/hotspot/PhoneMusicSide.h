// The phone's music player on the main channel: its "MusicMsgFromSrc"
// notices, a short mp3 tone it serves over loopback HTTP, and the control
// words the computer sent back.
#pragma once

#include "PhoneHttpServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace phonesim {

// One "MusicMsgFromSrc" notice.
QVariantMap musicNotice(const QString& subMessage, const QVariant& value);
// The track data the phone sends; streamUri is the whole "MusicCurUri" text.
QVariantMap musicTrack(const QString& title, const QString& artist, const QString& streamUri,
                       const QString& albumArtUri = QString());
// The "MusicCurUri" text for a URL: format type, the URL, "&size=" and the size.
QString musicStreamUri(const QString& url, qint64 size, const QString& formatType = QStringLiteral("audio/mpeg"));

// An mp3 of a sine tone made by the ffmpeg program, of one or two channels
// and without tags, so that two of them joined play as one track; empty when
// the program is missing.
QByteArray makeSineMp3(int frequencyHz, double seconds, int channels = 2);

// The control words the computer sent ("MusicMsgFromSink" / "MusicControl").
class PhoneMusicLog {
public:
    void record(const QVariantMap& envelope);
    const QStringList& words() const { return m_words; }

private:
    QStringList m_words;
};

}  // namespace phonesim
