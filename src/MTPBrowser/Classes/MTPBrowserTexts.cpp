// Text lookup, size texts and file kinds of the browser.
#include "MTPBrowser/Classes/MTPBrowserTexts.h"

#include "MTPBrowser/MTPCore/MTPSDKUtil.h"
#include "common/LocalExtensions.h"

#include <QLocale>
#include <QRegularExpression>

namespace MTPBrowserTexts {

// Turns keys, sizes, dates and file names into what the browser shows. The two size formatters
// differ in their unit names and in how they treat 1024 bytes. Icon, thumbnail and media type
// share one classification, byKind(), which picks from a four-entry table supplied by each caller.
QString text(const QString& key) { return LocalExtensions::safeLocalizedStringForKey(key, key); }

QString stringFromating(quint64 byteCount)
{
    static const char* const units[] = {"Byte", "KB", "MB", "GB", "TB", "PB", "EB"};
    double x = double(byteCount);
    int i = 0;
    // Divides at least once, so i already names the unit of x. 1048576 stops at x = 1024 and shows
    // "1024.00KB", while 1048577 divides again and shows "1.00MB". For 0, x stays 0 and i stays 0.
    do {
        x /= 1024;
        if (x > 0)
            ++i;
    } while (x > 1024);
    // Below 1024 bytes the quotient is under 1 and the exact count is shown instead: 500 gives
    // 0.49, hence "500Byte".
    if (x < 1)
        return QStringLiteral("%1Byte").arg(byteCount);
    return QString::asprintf("%.2f%s", x, units[qMin(i, 6)]);
}

QString fileSizeFormatter(quint64 c)
{
    constexpr quint64 kb = 1024;
    constexpr quint64 mb = kb * 1024;
    constexpr quint64 gb = mb * 1024;
    constexpr quint64 tb = gb * 1024;
    // The comparisons are strict, so an exact unit stays in the smaller one: 1024 gives "1024B"
    // and 1025 gives "1.00KB".
    if (c > tb)
        return QString::asprintf("%.2fTB", double(c) / double(tb));
    if (c > gb)
        return QString::asprintf("%.2fGB", double(c) / double(gb));
    if (c > mb)
        return QString::asprintf("%.2fMB", double(c) / double(mb));
    if (c > kb)
        return QString::asprintf("%.2fKB", double(c) / double(kb));
    return QStringLiteral("%1B").arg(c);
}

namespace {

// The locale's medium date: its long form without the weekday, the month's
// name abbreviated ("Dec 17, 2026" where the long form is "Thursday,
// December 17, 2026"). The locale only offers a short and a long form.
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes three or four d's at the start or end with their separators: "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy". The lookarounds leave the day number, "d" or "dd", alone.
    static const QRegularExpression weekday(QStringLiteral("^(?<!d)d{3,4}(?!d)[\\s,]*|[\\s,]*(?<!d)d{3,4}(?!d)$"));
    // Catches a weekday in the middle of the format, where the text around it has to stay.
    static const QRegularExpression inner(QStringLiteral("(?<!d)d{3,4}(?!d)"));
    format.remove(weekday);
    format.remove(inner);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

} // namespace

QString dateFormatter(const QDateTime& date)
{
    const QLocale locale;
    return locale.toString(date.date(), mediumDateFormat(locale)) + QLatin1Char(' ')
        + locale.toString(date.time(), QLocale::ShortFormat);
}

const QStringList& audioExtensions()
{
    static const QStringList list{"mp3", "m4a", "wav", "amr", "aac", "ogg", "flac", "mid", "imy", "3ga", "wma"};
    return list;
}

const QStringList& videoExtensions()
{
    static const QStringList list{"asf", "avi", "flv", "k3g", "mkv", "mp4", "m4v", "mov",
                                  "mpg", "mpeg", "rm", "rmvb", "skm", "svi", "wmv", "3gp"};
    return list;
}

const QStringList& pictureExtensions()
{
    static const QStringList list{"bmp", "gif", "jpg", "jpeg", "png", "wbmp"};
    return list;
}

namespace {

template <std::size_t N>
QString byKind(const QString& path, const QString (&names)[N])
{
    // The table order is audio, video, picture, other; every table passed in must follow it. The
    // first matching list wins.
    if (MTPSDKUtil::isIncludeFileExtension(path, audioExtensions()))
        return names[0];
    if (MTPSDKUtil::isIncludeFileExtension(path, videoExtensions()))
        return names[1];
    if (MTPSDKUtil::isIncludeFileExtension(path, pictureExtensions()))
        return names[2];
    return names[3];
}

} // namespace

QString iconForFile(const QString& path)
{
    static const QString names[] = {QStringLiteral("browser_icon_music"), QStringLiteral("browser_icon_movie"),
                                    QStringLiteral("browser_icon_photo"), QStringLiteral("browser_icon_file")};
    return byKind(path, names);
}

QString thumbnailForFile(const QString& path)
{
    static const QString names[] = {QStringLiteral("music_thumbnail_large"), QStringLiteral("video_thumbnail_large"),
                                    QStringLiteral("photo_thumbnail_large"), QStringLiteral("browser_icon_file")};
    return byKind(path, names);
}

int mediaNotiType(const QString& path)
{
    // In byKind() order, so video, the second entry, is "3" and picture, the third, is "2".
    static const QString names[] = {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("0")};
    return byKind(path, names).toInt();
}

} // namespace MTPBrowserTexts
