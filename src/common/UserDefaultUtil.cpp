// Per-phone settings over the user defaults; the start-mode list is ordered
// newest first and never grows past its limit.
#include "common/UserDefaultUtil.h"

#include "common/PhoneHttp.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborValue>
#include <QBuffer>
#include <QImage>

namespace {
constexpr const char* kTag = "UserDefaultUtil";
const QString kIconKey = QStringLiteral("icon");
// Icons come from the phone's app list; nothing larger is ever stored.
constexpr int kMaxStoredIconSide = 512;

QVariantList withIconsAsPng(const QVariantList& apps)
{
    QVariantList stored;
    for (const QVariant& item : apps) {
        if (item.typeId() != QMetaType::QVariantMap) {
            stored.append(item);
            continue;
        }
        QVariantMap entry = item.toMap();
        const QVariant icon = entry.value(kIconKey);
        if (icon.typeId() == QMetaType::QImage && !icon.value<QImage>().isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            icon.value<QImage>().save(&buffer, "PNG");
            entry.insert(kIconKey, png);
        } else if (icon.isValid() && icon.typeId() != QMetaType::QByteArray) {
            entry.remove(kIconKey);
        }
        stored.append(entry);
    }
    return stored;
}

QVariantList withIconsAsImages(const QVariantList& stored)
{
    QVariantList apps;
    for (const QVariant& item : stored) {
        QVariantMap entry = item.toMap();
        if (item.typeId() != QMetaType::QVariantMap || entry.value(kIconKey).typeId() != QMetaType::QByteArray) {
            apps.append(item);
            continue;
        }
        entry.insert(kIconKey, PhoneHttp::decodeImage(entry.value(kIconKey).toByteArray(), kMaxStoredIconSide));
        apps.append(entry);
    }
    return apps;
}
} // namespace

UserDefaultUtil& UserDefaultUtil::sharedInstance()
{
    static UserDefaultUtil instance(platform::UserDefaults::standardUserDefaults());
    return instance;
}

UserDefaultUtil::UserDefaultUtil(platform::UserDefaults& defaults) : m_defaults(defaults) {}

QString UserDefaultUtil::blockedNotificationKey(const QString& serialNumber)
{
    return QStringLiteral("BLOCKED_%1").arg(serialNumber);
}

QString UserDefaultUtil::escapedSerial(const QString& serialNumber)
{
    QString escaped;
    for (const QChar c : serialNumber) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || c.category() == QChar::Other_Control) {
            for (const char byte : QString(c).toUtf8())
                escaped += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString UserDefaultUtil::favoriteAppsKey(const QString& serialNumber)
{
    return QStringLiteral("FavoriteApps/") + escapedSerial(serialNumber);
}

QByteArray UserDefaultUtil::archivedDataWithList(const QVariantList& list)
{
    return QCborValue(QCborArray::fromVariantList(list)).toCbor();
}

std::optional<QVariantList> UserDefaultUtil::listWithArchivedData(const QByteArray& data)
{
    // The CBOR reader checks every announced length against the bytes present,
    // so a damaged archive cannot make it reserve more than the data holds.
    QCborStreamReader reader(data);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != data.size() || !value.isArray())
        return std::nullopt;
    return value.toArray().toVariantList();
}

void UserDefaultUtil::saveWindowRotateDegree(int degrees)
{
    m_defaults.setInteger(kWindowRotateDegreeKey, degrees);
    m_defaults.synchronize();
}

std::optional<QVariantMap> UserDefaultUtil::savedSharingOptionWithUserFrendlyDisplayName(const QString& displayName) const
{
    const QVariantList list = m_defaults.arrayForKey(kStartModeListKey);
    for (const QVariant& item : list) {
        const QVariantMap entry = item.toMap();
        if (entry.value(kDisplayNameKey).toString() == displayName)
            return entry;
    }
    return std::nullopt;
}

void UserDefaultUtil::saveSharingOption(const QVariantMap& entry)
{
    QVariantList list = m_defaults.arrayForKey(kStartModeListKey);
    if (!list.isEmpty()) {
        const auto stored = savedSharingOptionWithUserFrendlyDisplayName(entry.value(kDisplayNameKey).toString());
        if (stored)
            list.removeAll(QVariant(*stored));
        if (list.size() >= kStartModeListLimit)
            list.removeLast();
    }
    list.prepend(entry);
    m_defaults.setObject(kStartModeListKey, list);
    m_defaults.synchronize();
}

std::optional<QVariantList> UserDefaultUtil::getListFavoritesAppByDeviceCode(const QString& serialNumber) const
{
    if (serialNumber.isEmpty())
        return std::nullopt;
    const auto stored = archivedListForKey(favoriteAppsKey(serialNumber));
    if (!stored)
        return std::nullopt;
    return withIconsAsImages(*stored);
}

bool UserDefaultUtil::saveListFavoritesAppByDeviceCode(const QString& serialNumber, const QVariantList& apps)
{
    if (serialNumber.isEmpty() || apps.isEmpty())
        return false;
    const QString key = favoriteAppsKey(serialNumber);
    m_defaults.removeObject(key);
    m_defaults.setObject(key, archivedDataWithList(withIconsAsPng(apps)));
    m_defaults.synchronize();
    return true;
}

QVariantList UserDefaultUtil::getListBlockedNotificationFromAppByDeviceCode(const QString& key) const
{
    return archivedListForKey(key).value_or(QVariantList());
}

std::optional<QVariantList> UserDefaultUtil::archivedListForKey(const QString& key) const
{
    if (key.isEmpty() || !m_defaults.objectForKey(key).isValid())
        return std::nullopt;
    auto list = listWithArchivedData(m_defaults.dataForKey(key));
    if (!list)
        VQ_LOG_WARN(kTag) << "Stored app list under " << key << " is not a readable archive; ignored.";
    return list;
}
