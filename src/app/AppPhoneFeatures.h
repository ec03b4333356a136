// The phone's own features as the program wires them: the instant-hotspot
// manager with its Wi-Fi over NetworkManager, the dashboard's music strip with
// its stream player, the battery popover, and the mirroring window's
// disconnection popup. Main thread only.
#pragma once

#include "app/AppServices.h"
#include "phone_features/InstanceHotspotManager.h"
#include "phone_features/VeloquinPlayMusicView.h"
#include "ui/dashboard/DashboardNeighbours.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppPSSWindowServices;
class MusicStreamPlayer;
class NetworkManagerWifiBackend;
class VQMirroringWindowServices;
class VQNotificationsAndCalls;
class VeloquinMainController;
class VeloquinMainWindow;
class VeloquinMainWindowController;
class VeloquinSleepWake;
class ZRDisconnectionPopupWindowController;
class ZRHotspotPopUpWindowController;

// The hotspot manager as the sleep and wake handling resets it.
class SleepWakeHotspot : public VQInstantHotspotServices {
public:
    explicit SleepWakeHotspot(InstantHotspotService& hotspot) : m_hotspot(hotspot) {}
    void setConnectionType(int type) override { m_hotspot.setConnectionType(type); }
    void setHotspotState(int state) override { m_hotspot.setHotspotState(state); }

private:
    InstantHotspotService& m_hotspot;
};

// The dashboard's music player for whichever dashboard exists: the strip is
// made inside the dashboard's music area the first time the dashboard needs
// it, and made again for a later dashboard. The phone's music app record
// carries over to every strip.
class DashboardMusicStrip : public DashboardMusicPlayer {
public:
    // The current dashboard's music area; none without a dashboard.
    using HostFinder = std::function<QWidget*()>;
    using StripMaker = std::function<VeloquinPlayMusicView*(QWidget* host)>;

    DashboardMusicStrip(HostFinder host, StripMaker make);
    ~DashboardMusicStrip() override;

    void setMusicSession(int session) override;
    void setPlaybackState(int state) override;
    void setCurrentTime(qint64 seconds) override;
    void setupWithMusicData(const QVariantMap& data) override;
    void removeAlbumClickAction() override;
    void stopMusic() override;
    void setAppMusic(const QVariantMap& app) override;

    // The strip of the current dashboard, made when missing; none without a dashboard.
    VeloquinPlayMusicView* strip();

private:
    HostFinder m_host;
    StripMaker m_make;
    QPointer<QWidget> m_stripHost;
    QPointer<VeloquinPlayMusicView> m_strip;
    QVariantMap m_appMusic;
};

class AppPhoneFeatures {
public:
    struct Parts {
        std::shared_ptr<VeloquinMainController> controller;
        VeloquinMainWindowController* mainWindow = nullptr;
        VQMirroringWindowServices* mirroringWindow = nullptr;
        // Hand the hotspot manager the phone's answer and the wake-up reset.
        VQNotificationsAndCalls* notifications = nullptr;
        VeloquinSleepWake* sleepWake = nullptr;
    };

    explicit AppPhoneFeatures(Parts parts);
    ~AppPhoneFeatures();
    AppPhoneFeatures(const AppPhoneFeatures&) = delete;
    AppPhoneFeatures& operator=(const AppPhoneFeatures&) = delete;

    // The manager's hooks over the connection controller and the windows.
    static InstanceHotspotManager::Environment hotspotEnvironment(
        const std::shared_ptr<VeloquinMainController>& controller, VeloquinMainWindowController* mainWindow,
        VQMirroringWindowServices* mirroringWindow, WifiBackend* wifi);
    // The strip's hooks over the connection controller, the main window's dashboard and the mirroring window.
    static VeloquinPlayMusicView::Environment musicEnvironment(const std::shared_ptr<VeloquinMainController>& controller,
                                                               VeloquinMainWindowController* mainWindow,
                                                               VQMirroringWindowServices* mirroringWindow,
                                                               MusicPlayerBackend* player);

    DashboardMusicStrip& musicStrip() { return *m_musicStrip; }

private:
    void showHotspotPopup();

    Parts m_parts;
    std::unique_ptr<NetworkManagerWifiBackend> m_wifi;
    std::unique_ptr<MusicStreamPlayer> m_player;
    std::unique_ptr<DashboardMusicStrip> m_musicStrip;
    SleepWakeHotspot m_sleepWakeHotspot;
    QPointer<ZRHotspotPopUpWindowController> m_hotspotPopup;
};

// The mirroring window's close item: the disconnection question as a modal
// child of the main window, unless a disconnect or change-mode popup shows.
void showDisconnectionPopup(const std::shared_ptr<VeloquinMainController>& controller,
                            AppPSSWindowServices& windowServices, VeloquinMainWindow* mainWindow);

// The menus' connection-change items: the question whether to quit so that
// the phone can be connected the other way; OK runs quit. None while a
// disconnect or change-mode popup shows.
ZRDisconnectionPopupWindowController* showConnectionMethodPopup(
    const std::shared_ptr<VeloquinMainController>& controller, AppPSSWindowServices& windowServices,
    std::function<void()> quit);
