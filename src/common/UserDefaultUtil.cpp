// Per-phone settings over the user defaults; the start-mode list is ordered
// newest first and never grows past its limit.
#include "common/UserDefaultUtil.h"

#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborValue>

namespace {
constexpr const char* kTag = "UserDefaultUtil";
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
    return archivedListForKey(serialNumber);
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
