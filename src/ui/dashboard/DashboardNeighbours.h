// The parts of other subsystems the dashboard's menu, indicators and music
// area use: the instant-hotspot manager, the music strip, the call state, the
// registry's popups, the battery popover's content and the Wi-Fi level. The
// application fills them in; an empty one is skipped.
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

// The instant-hotspot manager.
class InstantHotspotService {
public:
    virtual ~InstantHotspotService() = default;
    // 0 off, 1 enabling, 2 disabling, 3 enabled.
    virtual int hotspotState() const = 0;
    virtual void setHotspotState(int state) = 0;
    virtual void setConnectionType(int type) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Asks the phone to switch its own hotspot off.
    virtual void resetStatusHotspot() = 0;
    // The connection the last switch ran over: 0 USB, 1 Wi-Fi, 2 neither.
    virtual int connectionType() const { return 2; }
    // Mirroring showed when the last switch over Wi-Fi began.
    virtual bool isPSSClient() const { return false; }
    virtual void setIsPSSClient(bool) {}
    // Forgets the phone to reconnect to after a switch over Wi-Fi.
    virtual void removeAutoConnectWifiMode() {}
};

// The music strip's player.
class DashboardMusicPlayer {
public:
    virtual ~DashboardMusicPlayer() = default;
    virtual void setMusicSession(int session) = 0;
    virtual void setPlaybackState(int state) = 0;
    virtual void setCurrentTime(qint64 seconds) = 0;
    virtual void setupWithMusicData(const QVariantMap& data) = 0;
    // Clicks on the album picture no longer open the phone's player.
    virtual void removeAlbumClickAction() = 0;
    virtual void stopMusic() = 0;
    // The phone's music app, which the album picture opens.
    virtual void setAppMusic(const QVariantMap& app) {}
};

// The settings window: one per process once made.
class DashboardSettingsWindow {
public:
    virtual ~DashboardSettingsWindow() = default;
    virtual QWidget* window() const = 0;
    // Loads every control again and shows the window.
    virtual void showSettingsWindow() = 0;
    // Closes the window when it is open; the next request builds it again.
    virtual void closeWindow() = 0;
};

struct DashboardNeighbours {
    InstantHotspotService* hotspot = nullptr;
    DashboardMusicPlayer* musicPlayer = nullptr;
    // A call's audio runs on this computer.
    std::function<bool()> isStartAE;
    std::function<void()> showMTPBrowser;
    std::function<void()> showAboutPopup;
    std::function<void()> showHelpPopup;
    // The instant-hotspot popup, made and shown.
    std::function<void()> showHotspotPopup;
    // The battery popover's content, which fills itself from "BatteryInfo".
    std::function<QWidget*()> makeBatteryPopoverContent;
    // This computer's Wi-Fi level in dBm; none without Wi-Fi.
    std::function<std::optional<int>()> wifiSignalDbm;
    // The change-mode confirmation popup's window, made but not shown.
    std::function<QWidget*()> makeChangeModePopup;
    std::function<DashboardSettingsWindow*()> makeSettingsWindow;
};

namespace dashboard {
DashboardNeighbours& neighbours();
}  // namespace dashboard
