// Wires the notification records to the connection's phone and settings.
#include "phone_features/VQNotificationsAndCalls.h"

#include "phone_features/InstanceHotspotManager.h"
#include "phone_features/VQNotification.h"
#include "phone_features/VQNotificationManager.h"

VQNotificationsAndCalls::VQNotificationsAndCalls(Environment environment) : m_environment(std::move(environment)) {}

void VQNotificationsAndCalls::setNotificationConnectionHost(const QString& host)
{
    VQNotification::setConnectionType(host);
}

std::shared_ptr<VQNotificationManagerServices> VQNotificationsAndCalls::makeNotificationManager()
{
    return std::make_shared<VQNotificationManager>(VQNotificationManager::Environment{
        m_environment.defaults, m_environment.serialNumber, m_environment.changeTrayIconMessage});
}

std::shared_ptr<VQNotificationRecord> VQNotificationsAndCalls::makeLocalNotification(const VQLocalNotification& record)
{
    auto notification = std::make_shared<VQNotification>();
    notification->setNotiType(record.notiType);
    notification->setAppName(record.appName);
    notification->setTitle(record.title);
    notification->setIconImage(record.icon);
    notification->setTimer(record.timer);
    notification->setPackageName(record.packageName);
    notification->setDescription(record.description);
    return notification;
}

void VQNotificationsAndCalls::parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString& ssid,
                                                                                const QString& password,
                                                                                const QString& macAddress)
{
    if (m_environment.hotspot)
        m_environment.hotspot->parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(ssid, password, macAddress);
}
