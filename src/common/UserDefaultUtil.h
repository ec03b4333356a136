// Settings that belong to one phone or to the mirroring window, kept in the
// application's user defaults: start mode per phone, favourite and blocked apps,
// and the window's last rotation.
//
// App lists are stored as a "keyed archive": the QVariantList written as one
// CBOR array (RFC 8949) into a QByteArray, which is the value stored under the key. archivedDataWithList / listWithArchivedData
// are the only writer and reader of that form.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace platform {
class UserDefaults;
}

class UserDefaultUtil {
public:
    static inline const QString kWindowRotateDegreeKey = QStringLiteral("windowRotateDegree");
    static inline const QString kStartModeListKey = QStringLiteral("VQSettingStartModeList");
    static inline const QString kDisplayNameKey = QStringLiteral("VQDeviceUserFrendlyDisplayName");
    static inline const QString kStartModeKey = QStringLiteral("VQDeviceStartMode");
    static inline const QString kStartModeMirroring = QStringLiteral("PSS");
    static inline const QString kStartModeSharing = QStringLiteral("KMS");
    static constexpr qsizetype kStartModeListLimit = 200;

    // The one store, over the standard user defaults.
    static UserDefaultUtil& sharedInstance();

    // A store over other defaults (tests, tools).
    explicit UserDefaultUtil(platform::UserDefaults& defaults);

    // "BLOCKED_" followed by the serial number.
    static QString blockedNotificationKey(const QString& serialNumber);

    // A phone's serial made safe as part of a settings key: '/', '\\', '%' and
    // control characters become %XX (upper-case hex of their UTF-8 bytes), so
    // no serial can name another setting or open a settings group.
    static QString escapedSerial(const QString& serialNumber);
    // "FavoriteApps/" followed by the escaped serial.
    static QString favoriteAppsKey(const QString& serialNumber);

    static QByteArray archivedDataWithList(const QVariantList& list);
    // None when the data is not a complete archive of a list.
    static std::optional<QVariantList> listWithArchivedData(const QByteArray& data);

    // Stored at once and written to disk.
    void saveWindowRotateDegree(int degrees);

    // First start-mode entry with exactly this display name.
    std::optional<QVariantMap> savedSharingOptionWithUserFrendlyDisplayName(const QString& displayName) const;

    // Makes the entry the newest of the start-mode list, which keeps at most 200
    // entries and one per display name, and writes the defaults to disk.
    void saveSharingOption(const QVariantMap& entry);

    // None when the serial number is empty or nothing (readable) is stored.
    // Stored icons (PNG bytes) come back as images.
    std::optional<QVariantList> getListFavoritesAppByDeviceCode(const QString& serialNumber) const;
    // Replaces the phone's stored favourites and writes the defaults to disk;
    // icons are stored as PNG bytes. Nothing happens for an empty list or serial.
    // Answers whether it stored.
    bool saveListFavoritesAppByDeviceCode(const QString& serialNumber, const QVariantList& apps);

    // Empty when nothing (readable) is stored under the key.
    QVariantList getListBlockedNotificationFromAppByDeviceCode(const QString& key) const;

private:
    std::optional<QVariantList> archivedListForKey(const QString& key) const;

    platform::UserDefaults& m_defaults;
};
