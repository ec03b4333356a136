// Screens of the phone popups: the instant-hotspot popup by state, the battery
// popover by level and with a long name, the music strip and its volume popup,
// and the disconnect popup in both roles.
#include "ScreenRegistry.h"

#include "phone_features/BatteryPopOverViewController.h"
#include "phone_features/MusicPlayerBackend.h"
#include "phone_features/VeloquinPlayMusicView.h"
#include "phone_features/ZRDisconnectionPopupWindowController.h"
#include "phone_features/ZRHotspotPopUpWindowController.h"
#include "platform/ImageStore.h"
#include "ui/dashboard/DashboardNeighbours.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace {

class FixedHotspot : public InstantHotspotService {
public:
    explicit FixedHotspot(int state) : m_state(state) {}
    int hotspotState() const override { return m_state; }
    void setHotspotState(int) override {}
    void setConnectionType(int) override {}
    void start() override {}
    void stop() override {}
    void resetStatusHotspot() override {}

private:
    int m_state;
};

class SilentPlayer : public MusicPlayerBackend {
public:
    void load(const QUrl&, std::function<void(LoadResult)> done) override { done(LoadResult::Playable); }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seek(qint64) override {}
    float volume() const override { return m_volume; }
    void setVolume(float v) override { m_volume = v; }
    void setEndOfItemHandler(std::function<void()>) override {}

private:
    float m_volume = 0.6f;
};

// A picture of a window with a thin grey border, as it shows on the desktop.
std::unique_ptr<QWidget> framed(QWidget* window)
{
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.end();
    auto canvas = std::make_unique<QLabel>();
    canvas->setPixmap(picture);
    canvas->adjustSize();
    return canvas;
}

std::unique_ptr<QWidget> hotspotPopup(int state)
{
    static FixedHotspot off(0), enabling(1), enabled(3);
    FixedHotspot* hotspot = state == 3 ? &enabled : state == 1 ? &enabling : &off;
    auto* popup = new ZRHotspotPopUpWindowController(hotspot);
    auto canvas = framed(popup->window());
    popup->setIgnoreNotify(true);
    popup->close();
    return canvas;
}

std::unique_ptr<QWidget> battery(const QString& name, const QString& percent, bool usb, const QString& quality)
{
    BatteryPopOverViewController popover;
    popover.showInfo({{"DeviceName", name},
                      {"Percent", percent},
                      {"ConnectionType", usb ? "VeloquinConnectionTypeUSB" : "VeloquinConnectionTypeWifi"},
                      {"WifiQuality", quality}});
    popover.setAutoFillBackground(true);
    QPalette white = popover.palette();
    white.setColor(QPalette::Window, Qt::white);
    popover.setPalette(white);
    return framed(&popover);
}

std::unique_ptr<VeloquinPlayMusicView> musicStrip(SilentPlayer* player)
{
    VeloquinPlayMusicView::Environment env;
    env.player = player;
    auto view = std::make_unique<VeloquinPlayMusicView>(env);
    view->setupWithData({{"MusicTitle", "Song of the Meadow"},
                         {"MusicArtist", "Ana and the Larks"},
                         {"MusicCurUri", "audio/mpeghttp://127.0.0.1:6006/music/1.mp3&size=4096"},
                         {"MusicCurAlbumArtUri", ""}});
    return view;
}

std::unique_ptr<QWidget> disconnectPopup(bool connectionRole, int mainState)
{
    ZRDisconnectionPopupWindowController::Services services;
    services.mainState = [mainState] { return mainState; };
    auto* popup = new ZRDisconnectionPopupWindowController(services);
    popup->setIsConnectModeChanged(connectionRole);
    auto canvas = framed(popup->window());
    popup->setIgnoreNotify(true);
    popup->close();
    return canvas;
}

}  // namespace

VQ_SCREEN(hotspotPopupOff, "hotspot_popup_state_0", "instant-hotspot popup, hotspot off")
{
    return hotspotPopup(0);
}

VQ_SCREEN(hotspotPopupEnabled, "hotspot_popup_state_3", "instant-hotspot popup, hotspot enabled")
{
    return hotspotPopup(3);
}

VQ_SCREEN(hotspotPopupEnabling, "hotspot_popup_state_1", "instant-hotspot popup, hotspot enabling")
{
    return hotspotPopup(1);
}

VQ_SCREEN(batteryEmpty, "battery_popover_0", "battery popover, 0 % over USB")
{
    return battery("Meadow", "0", true, "1");
}

VQ_SCREEN(batteryLow, "battery_popover_15", "battery popover, 15 % over Wi-Fi with good quality")
{
    return battery("Meadow", "15", false, "0");
}

VQ_SCREEN(batteryHalf, "battery_popover_55", "battery popover, 55 % over Wi-Fi with poor quality")
{
    return battery("Meadow", "55", false, "2");
}

VQ_SCREEN(batteryFull, "battery_popover_100", "battery popover, 100 % over USB")
{
    return battery("Meadow", "100", true, "1");
}

VQ_SCREEN(batteryLongName, "battery_popover_long_name", "battery popover, a long phone name")
{
    return battery("Ana's phone in the kitchen drawer", "72", false, "1");
}

VQ_SCREEN(musicStripScreen, "music_strip", "music strip, a track loaded")
{
    static SilentPlayer player;
    return musicStrip(&player);
}

VQ_SCREEN(musicVolume, "music_strip_volume", "music strip, the volume popup open")
{
    static SilentPlayer player;
    auto strip = musicStrip(&player);
    QWidget host;
    host.resize(int(VeloquinPlayMusicView::kWidth) + 50, 180);
    strip->setParent(&host);
    strip->move(0, 20);
    host.show();
    strip->showVolumeControlView();
    QPixmap picture(host.size());
    picture.fill(Qt::white);
    QPainter painter(&picture);
    strip->render(&painter, strip->pos());
    // The popup is a window of its own: draw it where it hangs beside the strip.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &host && top->isVisible() && top->findChild<VeloquinSliderViewBase*>()) {
            const QPoint at = top->pos() - host.pos();
            top->render(&painter, at);
        }
    }
    painter.end();
    strip->closeVolumeControlView();
    strip->setParent(nullptr);
    auto canvas = std::make_unique<QLabel>();
    canvas->setPixmap(picture);
    canvas->adjustSize();
    return canvas;
}

VQ_SCREEN(disconnectSharing, "disconnect_popup_sharing", "disconnect popup, ending keyboard and mouse sharing")
{
    return disconnectPopup(false, 2);
}

VQ_SCREEN(disconnectMirroring, "disconnect_popup_mirroring", "disconnect popup, ending mirroring")
{
    return disconnectPopup(false, 1);
}

VQ_SCREEN(disconnectConnectionMethod, "disconnect_popup_connection_method",
          "disconnect popup, changing the connection method")
{
    return disconnectPopup(true, 3);
}
