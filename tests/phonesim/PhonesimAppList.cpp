// The app list's files, made once from the list of apps.
#include "PhonesimAppList.h"

#include <QBuffer>
#include <QImage>

namespace phonesim {

namespace {

// Builds a fixed app list in memory and serves it over HTTP as two bodies, one of text lines and
// one of joined PNG icons. The constructor fills both from apps(), so they are ready before
// listen() is called. notice() makes the envelope that tells the computer where to fetch them,
// using the same paths and separator.
const QString kInfoPath = QStringLiteral("/applist/info.txt");
const QString kIconsPath = QStringLiteral("/applist/icons.bin");
const QString kSeparator = QStringLiteral("/&%");
// The phone's launcher apps are of type 12.
const QString kAppType = QStringLiteral("12");
constexpr int kIconSide = 96;

QByteArray iconPng(const QColor& colour)
{
    QImage image(kIconSide, kIconSide, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

const QList<PhonesimAppList::App>& PhonesimAppList::apps()
{
    // The dashboard's row takes the phone's music player and gallery; the others are in the list only.
    static const QList<App> list{
        {QStringLiteral("Music"), QStringLiteral("com.nrv.android.app.music"),
         QStringLiteral("com.nrv.android.app.music.activity.MusicMainActivity"), QColor(224, 32, 160)},
        {QStringLiteral("Gallery"), QStringLiteral("com.nrv.android.gallery3d"),
         QStringLiteral("com.nrv.android.gallery3d.app.GalleryOpaqueActivity"), QColor(255, 140, 0)},
        {QStringLiteral("Notes"), QStringLiteral("com.example.notes"), QStringLiteral("com.example.notes.Main"),
         QColor(40, 120, 220)},
    };
    return list;
}

PhonesimAppList::PhonesimAppList()
{
    QByteArray info;
    QByteArray icons;
    for (const App& app : apps()) {
        const QByteArray icon = iconPng(app.icon);
        // The last field is the icon's size in bytes, the only thing that marks where one icon
        // ends in the joined blob. With sizes of 300 and 310, the second icon starts at offset 300
        // and the third at 610, so lines and icons must keep the same order.
        info += QStringList{kAppType, app.name, app.package, app.activity, QString::number(icon.size())}
                    .join(kSeparator)
                    .toUtf8()
            + '\n';
        icons += icon;
    }
    m_server.setBody(kInfoPath, info);
    m_server.setBody(kIconsPath, icons);
}

bool PhonesimAppList::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

QVariantMap PhonesimAppList::notice()
{
    // The notice names kHttpPort whatever port listen() was given, and "ipaddr" goes out
    // literally.
    const QString base = QStringLiteral("http://ipaddr:%1").arg(kHttpPort);
    const QString fields = QStringList{QStringLiteral("12"), base + kInfoPath, base + kIconsPath}.join(kSeparator);
    return {{QStringLiteral("TYPE"), QStringLiteral("NOTI")},
            {QStringLiteral("MSG"), QStringLiteral("DEVICE_NOTIFICATION_LAUNCHAPP_LIST")},
            {QStringLiteral("PARAM"), QVariantMap{{QStringLiteral("NotiInfo"), fields}}}};
}

} // namespace phonesim
