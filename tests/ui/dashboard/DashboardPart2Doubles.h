// Doubles for the dashboard's menu, indicators, strips and more-panel
// actions: a relay with connection facts, the hotspot manager, the music
// player, the settings window, and a host that sizes a plain window the way
// the main window controller does (top-left corner kept).
#pragma once

#include "DashboardTestUtil.h"

#include "platform/ViewGeometry.h"
#include "ui/dashboard/DashboardNeighbours.h"

#include <QWidget>

namespace dashtest {

// A test sets the public fields to describe the connection and reads the commands back from the
// inherited calls list. Queries are answered from the fields or with fixed values and leave no
// trace in the list.
class ConnectedRelay : public RelayDouble {
public:
    QString connectionType() const override
    {
        // The same flag drives isUSBConnection(), so the two answers cannot disagree.
        return usb ? QStringLiteral("VeloquinConnectionTypeUSB") : QStringLiteral("VeloquinConnectionTypeWifi");
    }
    bool isUSBConnection() const override { return usb; }
    int simState() const override { return sim; }
    int deviceHotspotStatus() const override { return phoneHotspot; }
    bool isHotspotWorking() const override { return hotspotWorking; }
    // The base double only logs this call. Here the value is kept too, so isHotspotWorking()
    // reports it afterwards, and the logged text stays the same.
    void setIsHotspotWorking(bool working) override
    {
        hotspotWorking = working;
        calls << QStringLiteral("hotspot %1").arg(working);
    }
    bool transferingFile() const override { return transferring; }
    int getBatteryPercent() const override { return 57; }
    int wifiSignalQuality() const override { return quality; }
    QString peerMacAddress() const override { return QStringLiteral("aa:bb:cc:dd:ee:ff"); }
    void runFileTransferSelectedWithTag(int tag) override { calls << QStringLiteral("runFileTransfer %1").arg(tag); }
    void gracefullyStopWithTimeout(double seconds) override { calls << QStringLiteral("gracefulStop %1").arg(seconds); }
    void switchMode() override { calls << QStringLiteral("switchMode"); }
    bool isDisconnectPopup() const override { return disconnectPopup; }

    bool usb = false;
    int sim = 1;
    int phoneHotspot = 0;
    bool hotspotWorking = false;
    bool transferring = false;
    int quality = 0;
    bool disconnectPopup = false;
};

// The commands are only recorded: start() and stop() do not change the state. A test that needs
// the hotspot to move on sets the state itself.
class HotspotDouble : public InstantHotspotService {
public:
    int hotspotState() const override { return state; }
    // Changes made by the dashboard are logged, while a test can write the state field directly
    // and leave no entry.
    void setHotspotState(int s) override
    {
        state = s;
        calls << QStringLiteral("state %1").arg(s);
    }
    void setConnectionType(int type) override { calls << QStringLiteral("type %1").arg(type); }
    void start() override { calls << QStringLiteral("start"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void resetStatusHotspot() override { calls << QStringLiteral("reset"); }
    int state = 0;
    QStringList calls;
};

class MusicPlayerDouble : public DashboardMusicPlayer {
public:
    void setMusicSession(int session) override { calls << QStringLiteral("session %1").arg(session); }
    void setPlaybackState(int state) override { calls << QStringLiteral("playback %1").arg(state); }
    void setCurrentTime(qint64 seconds) override { calls << QStringLiteral("time %1").arg(seconds); }
    // Only the title is recorded from the map. A map without it logs "setup " with nothing after.
    void setupWithMusicData(const QVariantMap& data) override { calls << "setup " + data.value("MusicTitle").toString(); }
    void removeAlbumClickAction() override { calls << QStringLiteral("noAlbumClick"); }
    void stopMusic() override { calls << QStringLiteral("stop"); }
    QStringList calls;
};

// The window is a plain 200 by 100 widget held by value, so the double owns it and callers must
// not delete it.
class SettingsWindowDouble : public DashboardSettingsWindow {
public:
    SettingsWindowDouble() { m_window.resize(200, 100); }
    // In a const method the member is const as well, but the interface hands out a writable
    // pointer, hence the cast.
    QWidget* window() const override { return const_cast<QWidget*>(&m_window); }
    void showSettingsWindow() override
    {
        ++shows;
        m_window.show();
    }
    // The window is hidden and not destroyed, so it can be shown again and pointers to it stay
    // valid.
    void closeWindow() override { m_window.hide(); }
    int shows = 0;

private:
    QWidget m_window;
};

// Installs neighbours for one test and clears them after.
struct NeighboursScope {
    // The neighbours are given the addresses of these members and lambdas that capture this, so
    // the scope has to outlive whatever uses them.
    HotspotDouble hotspot;
    MusicPlayerDouble music;
    QStringList opened;
    NeighboursScope()
    {
        auto& n = dashboard::neighbours();
        // Starting from an empty set means that a neighbour not assigned below is unset, whatever
        // ran before.
        n = {};
        n.hotspot = &hotspot;
        n.musicPlayer = &music;
        n.showHotspotPopup = [this] { opened << QStringLiteral("hotspotPopup"); };
        n.showMTPBrowser = [this] { opened << QStringLiteral("mtp"); };
        n.showAboutPopup = [this] { opened << QStringLiteral("about"); };
        n.showHelpPopup = [this] { opened << QStringLiteral("help"); };
    }
    ~NeighboursScope() { dashboard::neighbours() = {}; }
};

// The main window's sizing rules on a plain window: strips grow and shrink it
// at its bottom edge, and the drop zone's flag flips on every resize.
struct WindowHost {
    // The host's callbacks refer to this log and to this object. WindowHost must therefore stay
    // where it is for as long as a host made from it is in use.
    HostLog log;
    QWidget* window = nullptr;
    bool dropExpanded = true;
    int minSize = 145;
    QStringList saved;
    int fits = 0;

    DashboardHost make(QWidget* contentWindow)
    {
        window = contentWindow;
        // The common host comes first and is then adapted. Its addOwnSubView is replaced below, so
        // adding a strip resizes the window and is no longer logged.
        DashboardHost host = hostFor(window, log);
        // Resizing keeps the top-left corner, and the minimum height moves by the same amount. The
        // cast drops the fraction in both directions: 30.7 adds 30 and -30.7 takes 30 away, so
        // adding and removing a strip returns to the starting height. The callbacks below copy
        // this lambda because it is a local of make().
        auto grow = [this](double change) {
            window->resize(window->width(), window->height() + int(change));
            minSize += int(change);
        };
        // A null view counts as height 0, so adding or removing it changes nothing.
        auto heightOf = [](QWidget* view) { return view ? platform::View::frameOf(view).height() : 0.0; };
        host.addOwnSubView = [grow, heightOf](QWidget* view) { grow(heightOf(view)); };
        host.removeOwnSubView = [grow, heightOf](QWidget* view) { grow(-heightOf(view)); };
        host.resizeDragDropSubView = [this, grow, heightOf](QWidget* zone) {
            // The zone must already have its new height when this is called. Shrunk to 20 while
            // expanded, it gives 20 - 110 = -90; grown back to 110, it gives 110 - 20 = 90. The
            // flag flips only afterwards, because the sum needs the old value.
            grow(heightOf(zone) - (dropExpanded ? 110 : 20));
            dropExpanded = !dropExpanded;
        };
        // Only the difference from 100 is added, so a music view 130 high grows the window by 30.
        // The drop zone's flag is left alone.
        host.resizeMusicViewWhenRemoveDragDrop = [grow, heightOf](QWidget* music) { grow(heightOf(music) - 100); };
        host.isShowDragDropView = [this] { return dropExpanded; };
        host.getMinSize = [this] { return minSize; };
        // Frames cross this interface in the platform's global coordinates. Reading converts from
        // Qt and setWindowFrame converts back, so both have to keep the same convention.
        host.windowFrame = [this] { return platform::geometry::qtToGlobal(QRectF(window->geometry())); };
        host.setWindowFrame = [this](const QRectF& frame) {
            window->setGeometry(platform::geometry::globalToQt(frame).toRect());
        };
        // The move starts from the original frame, not the current one, so delta is the whole
        // distance since the drag began. Calls with 10 and then 15 end at 15, not 25.
        host.moveWindowByDrag = [this](const QPointF& delta, const QRectF& original) {
            window->setGeometry(platform::geometry::globalToQt(original.translated(delta)).toRect());
        };
        // The frame comes back unchanged, so a test can count the requests without the size of the
        // screen affecting the result.
        host.fitFrameToScreen = [this](const QRectF& frame) {
            ++fits;
            return frame;
        };
        // The height at the moment of saving is stored with the name, which shows whether the
        // frame was saved before or after a resize.
        host.saveFrameUsingName = [this](const QString& name) {
            saved << name + QStringLiteral(" %1").arg(window->height());
        };
        host.deviceName = [] { return QStringLiteral("Ana's phone"); };
        host.setMoreDropPosition = [this](const QPointF& p) {
            log.calls << QStringLiteral("moreDropPosition %1,%2").arg(p.x()).arg(p.y());
        };
        host.setMoreDropShow = [this](int kind) { log.calls << QStringLiteral("moreDropShow %1").arg(kind); };
        host.openSettingsClick = [this] { log.calls << QStringLiteral("openSettings"); };
        host.faqsandtipsShow = [this] { log.calls << QStringLiteral("faq"); };
        return host;
    }
};

}  // namespace dashtest
