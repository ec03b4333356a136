// Wires the notification records to the connection's phone and settings.
#include "phone_features/VQNotificationsAndCalls.h"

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
