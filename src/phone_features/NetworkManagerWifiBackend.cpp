// NetworkManager over Qt D-Bus, asynchronously: every call hands its answer
// to the main thread's loop through a pending-call watcher.
#include "phone_features/NetworkManagerWifiBackend.h"

#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {

constexpr const char* kTag = "WifiBackend";
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kSettingsConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kDeviceTypeWifi = 2;
constexpr uint kActivated = 2;
constexpr uint kDeactivating = 3;
constexpr uint kDeactivated = 4;
constexpr int kCallTimeoutMs = 10000;
constexpr int kPollMs = 250;

using ConnectionSettings = QMap<QString, QVariantMap>;

QString pathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QStringList pathsOf(const QVariant& value)
{
    QStringList paths;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusObjectPath path;
            arg >> path;
            paths << path.path();
        }
        arg.endArray();
        return paths;
    }
    for (const QVariant& item : value.toList())
        paths << pathOf(item);
    return paths;
}

QByteArray bytesOf(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>()) {
        QByteArray bytes;
        value.value<QDBusArgument>() >> bytes;
        return bytes;
    }
    return value.toByteArray();
}

bool isUsablePath(const QString& path) { return !path.isEmpty() && path != QLatin1String("/"); }

}  // namespace

NetworkManagerWifiBackend::NetworkManagerWifiBackend(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    qDBusRegisterMetaType<QVariantMap>();
    qDBusRegisterMetaType<ConnectionSettings>();
}

void NetworkManagerWifiBackend::call(const QString& path, const QString& interface, const QString& method,
                                     const QVariantList& args, Reply reply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, reply = std::move(reply)] {
        watcher->deleteLater();
        reply(watcher->reply());
    });
}

void NetworkManagerWifiBackend::property(const QString& path, const QString& interface, const QString& name,
                                         std::function<void(const QVariant&)> done)
{
    if (!isUsablePath(path)) {
        done(QVariant());
        return;
    }
    call(path, kProperties, QStringLiteral("Get"), {interface, name}, [done = std::move(done)](const QDBusMessage& r) {
        if (r.type() != QDBusMessage::ReplyMessage) {
            done(QVariant());
            return;
        }
        done(r.arguments().value(0).value<QDBusVariant>().variant());
    });
}

void NetworkManagerWifiBackend::wifiDevice(std::function<void(const QString&)> done)
{
    if (!m_device.isEmpty()) {
        done(m_device);
        return;
    }
    QPointer<NetworkManagerWifiBackend> self(this);
    call(kManagerPath, kManager, QStringLiteral("GetDevices"), {}, [self, done](const QDBusMessage& r) {
        if (!self)
            return;
        if (r.type() != QDBusMessage::ReplyMessage) {
            VQ_LOG_INFO(kTag) << "no network service: " << r.errorName().toStdString();
            done(QString());
            return;
        }
        self->findWifiDevice(pathsOf(r.arguments().value(0)), done);
    });
}

void NetworkManagerWifiBackend::findWifiDevice(QStringList devices, std::function<void(const QString&)> done)
{
    if (devices.isEmpty()) {
        done(QString());
        return;
    }
    const QString device = devices.takeFirst();
    QPointer<NetworkManagerWifiBackend> self(this);
    property(device, kDevice, QStringLiteral("DeviceType"), [self, device, devices, done](const QVariant& type) {
        if (!self)
            return;
        if (type.toUInt() == kDeviceTypeWifi) {
            self->m_device = device;
            done(device);
            return;
        }
        self->findWifiDevice(devices, done);
    });
}

void NetworkManagerWifiBackend::currentNetwork(std::function<void(const CurrentNetwork&)> done)
{
    QPointer<NetworkManagerWifiBackend> self(this);
    property(kManagerPath, kManager, QStringLiteral("WirelessEnabled"), [self, done](const QVariant& enabled) {
        if (!self)
            return;
        CurrentNetwork network;
        network.powered = enabled.toBool();
        if (!network.powered) {
            done(network);
            return;
        }
        self->wifiDevice([self, network, done](const QString& device) {
            if (!self)
                return;
            if (device.isEmpty()) {
                done(network);
                return;
            }
            self->property(device, kDevice, QStringLiteral("ActiveConnection"),
                           [self, network, done](const QVariant& active) {
                               if (!self)
                                   return;
                               const QString activePath = pathOf(active);
                               if (!isUsablePath(activePath)) {
                                   done(network);
                                   return;
                               }
                               self->readProfile(activePath, network, done);
                           });
        });
    });
}

void NetworkManagerWifiBackend::readProfile(const QString& activeConnection, CurrentNetwork network,
                                            std::function<void(const CurrentNetwork&)> done)
{
    QPointer<NetworkManagerWifiBackend> self(this);
    property(activeConnection, kActive, QStringLiteral("SpecificObject"), [=](const QVariant& specific) {
        if (!self)
            return;
        self->property(specific.isValid() ? pathOf(specific) : QString(), kAccessPoint, QStringLiteral("Ssid"),
                       [=](const QVariant& apSsid) mutable {
            if (!self)
                return;
            network.ssid = QString::fromUtf8(bytesOf(apSsid));
            self->property(activeConnection, kActive, QStringLiteral("Connection"), [=](const QVariant& conn) mutable {
                if (!self)
                    return;
                const QString profile = pathOf(conn);
                if (!isUsablePath(profile)) {
                    done(network);
                    return;
                }
                // Only the settings are read, never the secrets: a readable
                // profile is what lets the network be joined again later.
                self->call(profile, kSettingsConnection, QStringLiteral("GetSettings"), {},
                           [=](const QDBusMessage& r) mutable {
                    if (r.type() == QDBusMessage::ReplyMessage) {
                        network.profile = profile;
                        if (network.ssid.isEmpty()) {
                            const auto settings = qdbus_cast<ConnectionSettings>(r.arguments().value(0));
                            network.ssid = QString::fromUtf8(
                                settings.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray());
                        }
                    }
                    else if (r.errorName().contains(QLatin1String("PermissionDenied"))
                             || r.errorName().contains(QLatin1String("AccessDenied"))) {
                        network.denied = true;
                    }
                    done(network);
                });
            });
        });
    });
}

void NetworkManagerWifiBackend::setWirelessEnabled(bool enabled, Done done)
{
    call(kManagerPath, kProperties, QStringLiteral("Set"),
         {kManager, QStringLiteral("WirelessEnabled"), QVariant::fromValue(QDBusVariant(enabled))},
         [done = std::move(done)](const QDBusMessage& r) { done(r.type() == QDBusMessage::ReplyMessage); });
}

void NetworkManagerWifiBackend::scanForNetwork(const QString& ssid, std::function<void(bool)> done)
{
    QPointer<NetworkManagerWifiBackend> self(this);
    wifiDevice([self, ssid, done](const QString& device) {
        if (!self)
            return;
        if (device.isEmpty()) {
            done(false);
            return;
        }
        // A refused scan (the service limits how often) still leaves the last list.
        self->call(device, kWireless, QStringLiteral("RequestScan"), {QVariant::fromValue(QVariantMap())},
                   [self, device, ssid, done](const QDBusMessage&) {
            if (!self)
                return;
            self->call(device, kWireless, QStringLiteral("GetAllAccessPoints"), {},
                       [self, ssid, done](const QDBusMessage& r) {
                if (!self)
                    return;
                if (r.type() != QDBusMessage::ReplyMessage) {
                    done(false);
                    return;
                }
                self->findAccessPoint(pathsOf(r.arguments().value(0)), ssid, [self, ssid, done](const QString& ap) {
                    if (!self)
                        return;
                    self->m_lastAccessPoint = ap;
                    self->m_lastAccessPointSSID = ssid;
                    done(!ap.isEmpty());
                });
            });
        });
    });
}

void NetworkManagerWifiBackend::findAccessPoint(QStringList accessPoints, const QString& ssid,
                                                std::function<void(const QString&)> done)
{
    if (accessPoints.isEmpty()) {
        done(QString());
        return;
    }
    const QString ap = accessPoints.takeFirst();
    QPointer<NetworkManagerWifiBackend> self(this);
    property(ap, kAccessPoint, QStringLiteral("Ssid"), [self, ap, accessPoints, ssid, done](const QVariant& value) {
        if (!self)
            return;
        if (QString::fromUtf8(bytesOf(value)) == ssid) {
            done(ap);
            return;
        }
        self->findAccessPoint(accessPoints, ssid, done);
    });
}

void NetworkManagerWifiBackend::joinWithPassword(const QString& ssid, const QString& password, Done done)
{
    QPointer<NetworkManagerWifiBackend> self(this);
    wifiDevice([self, ssid, password, done](const QString& device) {
        if (!self)
            return;
        if (device.isEmpty()) {
            done(false);
            return;
        }
        ConnectionSettings settings;
        settings[QStringLiteral("connection")] = {{QStringLiteral("id"), ssid},
                                                  {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                                                  {QStringLiteral("autoconnect"), false}};
        settings[QStringLiteral("802-11-wireless")] = {{QStringLiteral("ssid"), ssid.toUtf8()},
                                                       {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
        settings[QStringLiteral("802-11-wireless-security")] = {{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
                                                                {QStringLiteral("psk"), password}};
        const QString ap = self->m_lastAccessPointSSID == ssid && isUsablePath(self->m_lastAccessPoint)
                               ? self->m_lastAccessPoint
                               : QStringLiteral("/");
        // A volatile profile goes with its connection, and the password with it.
        const QVariantMap options{{QStringLiteral("persist"), QStringLiteral("volatile")}};
        self->call(kManagerPath, kManager, QStringLiteral("AddAndActivateConnection2"),
                   {QVariant::fromValue(settings), QVariant::fromValue(QDBusObjectPath(device)),
                    QVariant::fromValue(QDBusObjectPath(ap)), QVariant::fromValue(options)},
                   [self, done](const QDBusMessage& r) {
            if (!self)
                return;
            if (r.type() != QDBusMessage::ReplyMessage) {
                VQ_LOG_WARN(kTag) << "joining the hotspot was refused: " << r.errorName().toStdString();
                done(false);
                return;
            }
            self->waitUntilActivated(pathOf(r.arguments().value(1)),
                                     QDateTime::currentMSecsSinceEpoch() + self->m_activationTimeoutMs, done);
        });
    });
}

void NetworkManagerWifiBackend::activateProfile(const QString& profile, Done done)
{
    QPointer<NetworkManagerWifiBackend> self(this);
    wifiDevice([self, profile, done](const QString& device) {
        if (!self)
            return;
        if (device.isEmpty()) {
            done(false);
            return;
        }
        self->call(kManagerPath, kManager, QStringLiteral("ActivateConnection"),
                   {QVariant::fromValue(QDBusObjectPath(profile)), QVariant::fromValue(QDBusObjectPath(device)),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))},
                   [self, done](const QDBusMessage& r) {
            if (!self)
                return;
            if (r.type() != QDBusMessage::ReplyMessage) {
                VQ_LOG_WARN(kTag) << "rejoining the previous network was refused: " << r.errorName().toStdString();
                done(false);
                return;
            }
            self->waitUntilActivated(pathOf(r.arguments().value(0)),
                                     QDateTime::currentMSecsSinceEpoch() + self->m_activationTimeoutMs, done);
        });
    });
}

void NetworkManagerWifiBackend::waitUntilActivated(const QString& activeConnection, qint64 deadline, Done done)
{
    QPointer<NetworkManagerWifiBackend> self(this);
    property(activeConnection, kActive, QStringLiteral("State"), [=](const QVariant& state) {
        if (!self)
            return;
        const uint value = state.toUInt();
        if (state.isValid() && value == kActivated) {
            done(true);
            return;
        }
        // A vanished or ending connection will not become active.
        if (!state.isValid() || value == kDeactivating || value == kDeactivated
            || QDateTime::currentMSecsSinceEpoch() >= deadline) {
            done(false);
            return;
        }
        QTimer::singleShot(kPollMs, self, [=] {
            if (self)
                self->waitUntilActivated(activeConnection, deadline, done);
        });
    });
}
