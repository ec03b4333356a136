// The notification records of one phone connection, newest first and one per
// package; the record the bubble is to show for the message just handled; and
// the phone's block list.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "phone_features/BlockedApps.h"
#include "phone_features/VQNotification.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {
class UserDefaults;
}

// The record list, shared with the dashboard, which removes entries itself.
using VQNotificationList = QList<VQNotification::Ptr>;

class VQNotificationManager : public VQNotificationManagerServices {
public:
    struct Environment {
        platform::UserDefaults* defaults = nullptr;
        // The connected phone's serial number, read when the block list is saved.
        std::function<QString()> serialNumber;
        // The status icon shows that a message arrived.
        std::function<void()> changeTrayIconMessage;
    };

    explicit VQNotificationManager(Environment environment);
    // Fetches still waiting for the ended connection are dropped.
    ~VQNotificationManager() override;

    void handleReceivedMessage(const QVariantMap& notificationDetail) override;

    const std::shared_ptr<VQNotificationList>& notifies() const { return m_notifies; }
    VQNotification::Ptr latestNotify() const { return m_latestNotify; }
    void setLatestNotify(const VQNotification::Ptr& record) { m_latestNotify = record; }
    void removeNotification(const VQNotification::Ptr& record);
    VQNotification::Ptr notify(const QString& packageName) const;

    void addBlockNotifyApp(const BlockedAppEntry& entry) override;
    void removeBlockNotifyApp(const BlockedAppEntry& entry) override;
    const QVariantList& listBlockNotificationApps() const override { return m_blockedApps; }
    void setListBlockNotificationApps(const QVariantList& entries) override { m_blockedApps = entries; }
    void loadListBlockNotificationApps(const QString& serialNumber) override;

    // The same records as the connection controller reaches them.
    QList<std::shared_ptr<VQNotificationRecord>> notifyRecords() const override;
    std::shared_ptr<VQNotificationRecord> latestNotifyRecord() const override { return m_latestNotify; }
    void clearLatestNotify() override { m_latestNotify.reset(); }
    void removeNotificationRecord(const std::shared_ptr<VQNotificationRecord>& record) override;
    void saveBlockedAppsList();
    bool isBlockNotificationApp(const QString& key) const;

private:
    void createOrMerge(const QVariantMap& detail, const QStringList& fields);
    void removeByDetail(const QStringList& fields);
    void insertNewest(const VQNotification::Ptr& record);

    Environment m_environment;
    std::shared_ptr<VQNotificationList> m_notifies = std::make_shared<VQNotificationList>();
    VQNotification::Ptr m_latestNotify;
    QVariantList m_blockedApps;
};
