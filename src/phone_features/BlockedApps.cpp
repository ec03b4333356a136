// Stored in the user defaults' CBOR archive form, which holds no images.
#include "phone_features/BlockedApps.h"

#include "common/UserDefaultUtil.h"
#include "phone_features/NotificationImageFetch.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QImage>

namespace BlockedApps {

// Both save and load build their key here, so the same serial leads to the same stored entry.
QString storageKey(const QString& serialNumber)
{
    return UserDefaultUtil::blockedNotificationKey(UserDefaultUtil::escapedSerial(serialNumber));
}

QVariantList storedForm(const QVariantList& entries)
{
    QVariantList stored;
    for (const QVariant& item : entries) {
        QVariantMap entry = item.toMap();
        const QImage icon = entry.value(kIconKey).value<QImage>();
        // The image is replaced by PNG bytes under the same key. An entry with no usable icon
        // loses the key altogether, which is how fromStoredForm knows there is nothing to decode.
        if (!icon.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            icon.save(&buffer, "PNG");
            entry.insert(kIconKey, png);
        } else {
            entry.remove(kIconKey);
        }
        stored.append(entry);
    }
    return stored;
}

QVariantList fromStoredForm(const QVariantList& stored)
{
    QVariantList entries;
    for (const QVariant& item : stored) {
        QVariantMap entry = item.toMap();
        // An entry without a package name is dropped. An item that isn't a map converts to an
        // empty one and goes the same way.
        if (entry.value(kPackageKey).toString().isEmpty())
            continue;
        if (entry.contains(kIconKey))
            entry.insert(kIconKey, NotificationImageFetch::decode(entry.value(kIconKey).toByteArray(),
                                                                  NotificationImageFetch::kMaxIconSide));
        entries.append(entry);
    }
    return entries;
}

void save(platform::UserDefaults& defaults, const QString& serialNumber, const QVariantList& entries)
{
    const QString key = storageKey(serialNumber);
    if (entries.isEmpty()) {
        defaults.removeObject(key);
        return;
    }
    defaults.removeObject(key);
    // The icons have to be converted before archiving, since the archive can't take a QImage.
    defaults.setObject(key, UserDefaultUtil::archivedDataWithList(storedForm(entries)));
    defaults.synchronize();
}

// Reverses save: the archived list is read under the same key, then filtered and its icons
// decoded, so the result can be shorter than what was stored.
QVariantList load(platform::UserDefaults& defaults, const QString& serialNumber)
{
    return fromStoredForm(UserDefaultUtil(defaults).getListBlockedNotificationFromAppByDeviceCode(storageKey(serialNumber)));
}

} // namespace BlockedApps
