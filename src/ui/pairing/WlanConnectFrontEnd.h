// Connecting a phone over Wi-Fi: discovery's notifications keep the list of
// found phones and the recent phone up to date and pick the first-launch
// state; the registered phone is connected automatically after 5 s; the
// user's pick and the phone's accepted request start the connection.
#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class FirstLaunchViewController;
class InstantHotspotService;
class VeloquinMainController;
class WLanDiscoverManager;

class WlanConnectFrontEnd : public QObject {
    Q_OBJECT
public:
    struct Services {
        WLanDiscoverManager* discovery = nullptr;
        std::shared_ptr<VeloquinMainController> controller;
        std::function<QVariantMap()> recentlyDeviceInfo;
        std::function<void(const QVariantMap&)> setRecentlyDeviceInfo;
        // The first-launch view while it exists.
        std::function<FirstLaunchViewController*()> firstLaunch;
        std::function<bool()> isSleeping;
        // The instant-hotspot manager, whose switch over Wi-Fi moves this
        // computer onto another network; none: no switch to finish.
        std::function<InstantHotspotService*()> hotspot;
        double autoConnectDelay = 5.0;
    };

    explicit WlanConnectFrontEnd(Services services, QObject* parent = nullptr);
    ~WlanConnectFrontEnd() override;

    void startWlanDiscovery();
    void stopWlanDiscovery();

    // The discovery notifications' handlers.
    void wlanDeviceFound(const QVariantMap& node);
    void wlanDeviceLost(const QVariantMap& node);
    void wlanDeviceConnect(const QVariantMap& node);
    void checkWiFiAutoConnection(const QVariantMap& node);

    // The user's picks.
    void didSelectedDevice(int row);
    void sendRequestConnectToRecentlyDevice();

    void willConnectToDevice(const QVariantMap& node);

    // A copy of the discovered phones, taken under the list's lock.
    QList<QVariantMap> deviceLists() const;
    void clearDeviceLists();
    bool hasRecentlyDevice() const { return m_hasRecentlyDevice; }

signals:
    // The table is to be redrawn from deviceLists().
    void deviceListChanged();

private:
    // The phone a hotspot switch over Wi-Fi left behind is connected again
    // when it turns up, and the switch is over either way.
    void finishHotspotSwitch(const QVariantMap& node);
    void setFirstLaunchState(int state);
    int firstLaunchState() const;

    Services m_services;
    mutable std::mutex m_listMutex;
    QList<QVariantMap> m_deviceLists;
    bool m_hasRecentlyDevice = false;
};
