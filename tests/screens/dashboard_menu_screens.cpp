// Screens of the dashboard's menu and indicators, the music strip and the
// file drop zone: the menu over USB, over Wi-Fi and without a SIM, the
// battery popover and the signal bubble pasted where they open, the music
// strip open, and the drop strip normal, with a drag over it and collapsed.
#include "DashboardRelayStub.h"
#include "ScreenRegistry.h"

#include "phone_features/BatteryPopOverViewController.h"
#include "platform/AttachedWindow.h"
#include "platform/View.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/DragDropDashBoardView.h"
#include "ui/toolkit/VeloquinSubViewBase.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// Answers the dashboard's questions with fixed values and ignores what it is told, so a screen
// depends on usb and sim alone. MenuCanvas sets both before the controller is built.
class MenuRelay : public DashboardRelayStub {
public:
    void setIsCryptoPPShouldGenerated(bool) override {}
    QString userFriendlyDisplayName() const override { return QStringLiteral("Ana's phone"); }
    bool isTabletMode() const override { return false; }
    QList<std::shared_ptr<VQNotificationRecord>> notifies() const override { return {}; }
    int mainState() const override { return 3; }
    void setMainState(int) override {}
    bool isChangeModePopUp() const override { return false; }
    void setIsHotspotWorking(bool) override {}
    void launchAppWithNotify(const VQNotification::Ptr&) override {}
    void clearAllNotification() override {}
    void removeNotifyRecord(const VQNotification::Ptr&) override {}
    void setNotifyIsSent(const VQNotification::Ptr&) override {}
    void postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>&) override {}
    bool isFullScreenActive() const override { return false; }
    void closeFullScreen() override {}
    void initRotate() override {}
    // Derived from the same flag as isUSBConnection(), so the two answers cannot disagree.
    QString connectionType() const override
    {
        return usb ? QStringLiteral("VeloquinConnectionTypeUSB") : QStringLiteral("VeloquinConnectionTypeWifi");
    }
    bool isUSBConnection() const override { return usb; }
    int simState() const override { return sim; }
    int getBatteryPercent() const override { return 57; }

    bool usb = false;
    int sim = 1;
};

// The dashboard in a canvas that grows and shrinks at its bottom edge with
// the strips, as the main window does; top is the room left above it.
class MenuCanvas : public QWidget {
public:
    explicit MenuCanvas(int top = 0, int width = int(DashBoardViewController::kWidth), bool usb = false, int sim = 1)
        : m_top(top)
    {
        // Set before the controller exists, so that it finds the right connection and SIM from its
        // first question on.
        relay.usb = usb;
        relay.sim = sim;
        DashboardHost host;
        host.mainWindow = this;
        host.showMoreDrop = [this] { return m_moreDrop; };
        host.setShowMoreDrop = [this](bool shown) { m_moreDrop = shown; };
        // The callbacks that resize the canvas end in grow(), which goes through controller. That
        // pointer is set once the dashboard's constructor has returned, so strips may be added
        // only after that.
        host.addOwnSubView = [this](QWidget* view) { grow(platform::View::frameOf(view).height()); };
        host.removeOwnSubView = [this](QWidget* view) { grow(-platform::View::frameOf(view).height()); };
        host.isShowDragDropView = [this] { return m_dropExpanded; };
        host.resizeDragDropSubView = [this](QWidget* zone) {
            // Grows by the zone's new height less its old one, so the flag must still tell the old
            // state here and is flipped afterwards. Collapsing from 110 to 20 gives 20 - 110 =
            // -90; expanding again gives 110 - 20 = 90.
            grow(platform::View::frameOf(zone).height() - (m_dropExpanded ? 110 : 20));
            m_dropExpanded = !m_dropExpanded;
        };
        controller = std::make_unique<DashBoardViewController>(host, &relay);
        controller->setDeviceName(QStringLiteral("Ana's phone"));
        controller->setWifiImageName(usb ? QStringLiteral("app_bar_icon_usb") : QStringLiteral("app_bar_icon_wifi_04"));
        resize(width, top + int(DashBoardViewController::kHeight));
        controller->contentView()->setParent(this);
        controller->contentView()->move(0, top);
        controller->contentView()->show();
        setAttribute(Qt::WA_TranslucentBackground);
        show();
        // Lets the pending show and layout events run, so that screens start from a dashboard
        // already laid out.
        QApplication::processEvents();
    }
    ~MenuCanvas() override
    {
        // The controller goes first, while its content view, a child of this canvas, and the relay
        // it points to still exist.
        controller.reset();
        // The neighbours are shared by the whole program. Emptying them keeps a hook set for one
        // screen, such as the signal strength, out of the next.
        dashboard::neighbours() = {};
    }

    // Pastes a picture of a top-level window of the dashboard where it lies against the canvas.
    void pasteWindow(QWidget* window)
    {
        // The picture is a copy, so the caller can close the window afterwards. It must be open
        // and in place when this is called, as its position is read too.
        const QPixmap picture = window->grab();
        auto* label = new QLabel(this);
        label->setPixmap(picture);
        label->adjustSize();
        // Both corners are in screen coordinates, so the canvas's own position cancels out: with
        // the canvas at (400, 0), a window at (420, 60) is pasted at (20, 60).
        label->move(window->geometry().topLeft() - geometry().topLeft());
        label->show();
    }

    // Pastes the open menu below the more button, where it pops up.
    void pasteMenu()
    {
        // Creates the menu that moreMenu() then returns. Where it pops up does not matter: it is
        // shown to be grabbed, and the picture is placed by the button instead.
        controller->initMoreMenu();
        MoreMenuController* menu = controller->moreMenu();
        menu->popup(QPoint(0, 0));
        const QPixmap picture = menu->grab();
        menu->hide();
        auto* label = new QLabel(this);
        label->setPixmap(picture);
        label->adjustSize();
        QWidget* button = controller->moreButton;
        // Starts 10 pixels left of the button and 5 below its bottom edge. The resize below adds 1
        // because QRect::right() and bottom() name the last pixel inside: a label at x 300 and 220
        // wide has right() 519 and needs a width of 520.
        label->move(button->mapTo(this, QPoint(-10, button->height() + 5)));
        // The canvas holds the whole menu, however many rows it has.
        resize(std::max(width(), label->geometry().right() + 1), std::max(height(), label->geometry().bottom() + 1));
        label->show();
    }

    // Declared before the controller, which keeps a pointer to it.
    MenuRelay relay;
    std::unique_ptr<DashBoardViewController> controller;

private:
    // Changes the canvas and the dashboard's content view by the same amount, so the room above
    // the content view stays as it was. A negative change shrinks both.
    void grow(double change)
    {
        resize(width(), height() + int(change));
        controller->contentView()->resize(controller->contentView()->width(),
                                          controller->contentView()->height() + int(change));
    }
    int m_top;
    bool m_moreDrop = false;
    // Starts true because a strip is added expanded; the resize callback counts on this to know
    // the old height.
    bool m_dropExpanded = true;
};

VQ_SCREEN(dashMenuUsb, "dashboard_menu_usb", "dashboard menu, over USB with a SIM: all eleven rows")
{
    // The width of 500 leaves room beside the dashboard for the menu; pasteMenu() widens the
    // canvas if that is not enough.
    auto canvas = std::make_unique<MenuCanvas>(0, 500, true, 1);
    canvas->pasteMenu();
    return canvas;
}

VQ_SCREEN(dashMenuWifi, "dashboard_menu_wifi", "dashboard menu, over Wi-Fi: no phone storage")
{
    auto canvas = std::make_unique<MenuCanvas>(0, 500, false, 1);
    canvas->pasteMenu();
    return canvas;
}

VQ_SCREEN(dashMenuNoSim, "dashboard_menu_no_sim", "dashboard menu, over Wi-Fi without a SIM: no hotspot either")
{
    auto canvas = std::make_unique<MenuCanvas>(0, 500, false, 0);
    canvas->pasteMenu();
    return canvas;
}

VQ_SCREEN(dashBatteryPopover, "dashboard_battery_popover", "dashboard battery popover, open below the title")
{
    // The product's popover, as the application hands it to the dashboard; it
    // fills itself from the dashboard's "BatteryInfo" notice.
    dashboard::neighbours().makeBatteryPopoverContent = []() -> QWidget* { return new BatteryPopOverViewController; };
    auto canvas = std::make_unique<MenuCanvas>(0, 344);
    canvas->move(400, 0);
    // Sized and settled before the popover opens, so that there is room below the title and the
    // popover is placed against the canvas's final position.
    canvas->resize(344, 400);
    QApplication::processEvents();
    canvas->controller->ShowPopOver();
    canvas->pasteWindow(canvas->controller->popOverBattery());
    // Closed after its picture was pasted; what stays on the canvas is the label.
    canvas->controller->HiddenPopOver();
    return canvas;
}

VQ_SCREEN(dashSignalBubble, "dashboard_signal_bubble", "dashboard signal bubble, Wi-Fi at -60 dBm")
{
    // Set before the canvas is built, and cleared again by the canvas's destructor.
    dashboard::neighbours().wifiSignalDbm = [] { return std::optional<int>(-60); };
    auto canvas = std::make_unique<MenuCanvas>(0, 344);
    canvas->controller->ShowWifiSignal();
    canvas->pasteWindow(canvas->controller->wifiMattachWindow());
    canvas->controller->HiddenWifiSignal();
    return canvas;
}

VQ_SCREEN(dashMusicStrip, "dashboard_music_strip", "dashboard music strip, open above the notifications under the drop strip")
{
    auto canvas = std::make_unique<MenuCanvas>();
    // Added first so that the music strip opens with the drop strip already in place; each one
    // makes the canvas taller through addOwnSubView.
    canvas->controller->addDragDropViewToDashboard();
    canvas->controller->setupPlayMusicView(true);
    auto* title = new QLabel(QStringLiteral("Now playing on the phone"), canvas->controller->playMusicView);
    title->move(16, 40);
    title->show();
    QApplication::processEvents();
    return canvas;
}

VQ_SCREEN(dashDropStrip, "dashboard_drop_strip", "dashboard drop strip, expanded")
{
    auto canvas = std::make_unique<MenuCanvas>();
    canvas->controller->addDragDropViewToDashboard();
    QApplication::processEvents();
    return canvas;
}

VQ_SCREEN(dashDropStripOver, "dashboard_drop_strip_drag_over", "dashboard drop strip, files dragged over it")
{
    auto canvas = std::make_unique<MenuCanvas>();
    canvas->controller->addDragDropViewToDashboard();
    DragDropDashBoardView* strip = canvas->controller->dragdropNewView;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/photo.jpg"))});
    // The event is handed straight to the strip's handler, so no real drag is needed. It holds a
    // pointer to mime, which therefore has to outlive it.
    QDragEnterEvent enter(strip->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    strip->draggingEntered(&enter);
    QApplication::processEvents();
    return canvas;
}

VQ_SCREEN(dashDropStripCollapsed, "dashboard_drop_strip_collapsed", "dashboard drop strip, collapsed to its bar")
{
    auto canvas = std::make_unique<MenuCanvas>();
    canvas->controller->addDragDropViewToDashboard();
    // The strip must have been added before it can be collapsed. This goes through the handler of
    // its show and hide button, as a click would.
    canvas->controller->didClickShowAndHideButton();
    QApplication::processEvents();
    return canvas;
}

}  // namespace
