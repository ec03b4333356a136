// The user's systemd manager over the session bus: whether a user unit is
// active, and enabling and starting one without privileges.
#pragma once

#include <QDBusConnection>
#include <QString>

class VQUserServiceManager {
public:
    virtual ~VQUserServiceManager() = default;
    virtual bool isUnitActive(const QString& unit) = 0;
    // Enables the unit for later logins and starts it now.
    virtual bool enableAndStartUnit(const QString& unit) = 0;
};

class SystemdUserManager : public VQUserServiceManager {
public:
    explicit SystemdUserManager(const QDBusConnection& bus = QDBusConnection::sessionBus());

    bool isUnitActive(const QString& unit) override;
    bool enableAndStartUnit(const QString& unit) override;

private:
    QDBusConnection m_bus;
};
