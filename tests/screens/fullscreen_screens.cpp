// Screens of full-screen mirroring (portrait, landscape, turned, column
// hidden), the status-bar menu of each type and a balloon, the main menu per
// type and the change-mode confirmation in both directions.
#include "PSSWindowServicesStub.h"
#include "ScreenRegistry.h"

#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/SkinProfile.h"
#include "ui/changemode/ChangeModeServices.h"
#include "ui/changemode/ZRChangeModePopupControllerWindowController.h"
#include "ui/menus/MainMenuController.h"
#include "ui/menus/MenuServices.h"
#include "ui/toolkit/AnimationClock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Size of the pretended display. DisplayServices reports it as the frame from (0, 0) to (960,
// 600), so the full-screen layout doesn't depend on the machine that renders it.
const QSizeF kDisplay(960, 600);

// The phone's picture: a diagonal gradient with a marked top edge, so a turn shows.
class PictureView : public platform::View {
public:
    using platform::View::View;

protected:
    void drawContent(QPainter& painter) override
    {
        const QRectF b = bounds();
        QLinearGradient gradient(b.topLeft(), b.bottomRight());
        gradient.setColorAt(0, QColor(40, 110, 200));
        gradient.setColorAt(1, QColor(230, 140, 40));
        painter.fillRect(b, gradient);
        // The dark band takes the top 6 % of the view: in a view 600 high it is 36 high. After a
        // turn its edge shows which way the picture went.
        painter.fillRect(QRectF(b.x(), b.y(), b.width(), b.height() * 0.06), QColor(20, 20, 20));
    }
};

class PictureSurface : public PSSVideoSurface {
public:
    // The view belongs to the parent widget it is created with; the surface merely refers to it
    // and doesn't delete it.
    explicit PictureSurface(QWidget* parent) : m_view(new PictureView(parent)) {}
    QWidget* view() const override { return m_view; }

private:
    // Becomes null when the parent deletes the view, so view() then returns null instead of a
    // dangling pointer.
    QPointer<QWidget> m_view;
};

struct DisplayServices : PSSWindowServicesStub {
    QRectF recentlyScreenFrame() const override { return QRectF(QPointF(0, 0), kDisplay); }
};

// A full-screen window over a mirroring window; both go with the full-screen window.
std::unique_ptr<QWidget> fullScreen(bool tabletLandscape, bool turned, bool hidden)
{
    // The clock stands still at 700, so whatever reads it looks the same on each run. The setting
    // is not undone here and stays in force for screens rendered later.
    toolkit::AnimationClock::setTimeSourceForTesting([] { return 700.0; });
    // Static because the full-screen controller gets a bare pointer to it below and is still in
    // use after this function returns.
    static DisplayServices services;
    PSSWindowController::Environment env;
    env.views.videoSurface = [](QWidget* parent) { return std::make_unique<PictureSurface>(parent); };
    auto* mirroring = new PSSWindowController(env);
    auto info = std::make_shared<ConnectionInfo>();
    info->setPssType(2);
    info->setUserFriendlyDisplayName(QStringLiteral("Ana's phone"));
    info->setOrientationType(tabletLandscape ? QStringLiteral("H") : QStringLiteral("V"));
    info->setHasHardwareKeys(true);
    info->setHasHardwareMenuKey(false);
    // Tablet mode and the 0.75 ratio are set for the landscape case alone; the portrait cases keep
    // the defaults of ConnectionInfo.
    if (tabletLandscape) {
        info->setIsTabletMode(true);
        info->setScreenRatio(0.75f);
    }
    mirroring->setConnectionInfo(info);
    mirroring->showWindowWithReposition();
    mirroring->setState(2);
    // No phone connects here, so the connecting animation and its view are put away by hand;
    // otherwise they could end up in the picture.
    mirroring->skinContentView()->stopConnectingAnimation();
    mirroring->skinContentView()->connectingView()->hide();

    PSSFullScreenWindowController::Environment fsEnv;
    // Captures the bare pointer, which holds good because the mirroring controller is released no
    // earlier than the full-screen window's destruction.
    fsEnv.mirroringWindow = [mirroring] { return mirroring; };
    fsEnv.services = &services;
    fsEnv.windowManagerFullScreen = false;
    auto* controller = new PSSFullScreenWindowController(fsEnv);
    controller->showWindow();
    if (turned) {
        // The phone's own turn, ended at once: the layout of degree 1 without the fades.
        controller->fullRotateWhenAuto();
        // Called directly because the clock is frozen: an animation driven by it would not reach
        // its end. It has to follow fullRotateWhenAuto(), whose turn it completes.
        controller->didFullRatate();
        controller->rotationWindow()->hide();
    }
    // This is a toggle, so it is called once, from the state in which the buttons show, and after
    // the turn, so that it acts on the turned layout.
    if (hidden)
        controller->toggleAllFullButtons();
    QWidget* window = controller->window();
    // The caller owns just the window, so its destruction has to release the rest. The signal
    // comes from inside the window's destructor, hence deleteLater() for both controllers; the
    // mirroring window is deleted at once, while its controller still exists.
    QObject::connect(window, &QObject::destroyed, controller, [controller, mirroring] {
        controller->deleteLater();
        delete mirroring->window();
        mirroring->deleteLater();
    });
    return std::unique_ptr<QWidget>(window);
}

// Rebuilds a menu action by action, so the copy can outlive the controller that owns the source;
// both callers destroy theirs on return. Icons, submenus and the actions' handlers are not carried
// over, so choosing a copied item does nothing.
std::unique_ptr<QWidget> copyOf(const QMenu* source)
{
    auto menu = std::make_unique<QMenu>();
    for (const QAction* action : source->actions()) {
        if (action->isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* copy = menu->addAction(action->text());
        copy->setShortcut(action->shortcut());
        copy->setEnabled(action->isEnabled());
        copy->setCheckable(action->isCheckable());
        copy->setChecked(action->isChecked());
        copy->setVisible(action->isVisible());
    }
    // The copy isn't opened with popup(), so it has to be given its size here.
    menu->adjustSize();
    return menu;
}

// Environment for a menu bar without a tray icon. The firewall check calls its answer before it
// returns, so the result is known at once and no real check runs.
MenuBarController::Environment noTray(bool firewall = false)
{
    MenuBarController::Environment env;
    env.isSystemTrayAvailable = [] { return false; };
    env.checkFireWall = [firewall](auto answer) { answer(firewall); };
    return env;
}

// hotspot: the phone's hotspot item as the connected menus offer it; none: no SIM.
std::unique_ptr<QWidget> statusMenu(int type, std::optional<menus::HotspotItem> hotspot = std::nullopt)
{
    // The services are shared by the whole program. They are cleared first, so nothing set
    // elsewhere leaks in, and again once the menu has been copied.
    auto& s = menus::services();
    s = {};
    s.hotspotItem = [hotspot] { return hotspot; };
    // The firewall check answers true for the Firewall type and false for the others.
    MenuBarController bar(noTray(type == MenuBarController::Firewall));
    bar.setUpBarMenuWithConnectionType(type);
    // The menu isn't really opened, so the signal is sent by hand to let its handlers bring the
    // items up to date before they are copied.
    emit bar.barMenu()->aboutToShow();
    std::unique_ptr<QWidget> menu = copyOf(bar.barMenu());
    s = {};
    return menu;
}

// The menu bar's visible menus side by side, each opened, for a main state.
std::unique_ptr<QWidget> mainMenu(int mainState, bool usb)
{
    auto& s = menus::services();
    s = {};
    s.mainState = [mainState] { return mainState; };
    s.isUSBConnection = [usb] { return usb; };
    s.pssType = [] { return 2; };
    MainMenuController controller(std::make_unique<MenuBarController>(noTray()));
    auto panel = std::make_unique<QWidget>();
    panel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(panel.get());
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (QAction* top : controller.mainMenuBar()->actions()) {
        // Leaves out entries hidden in this main state and those without a menu to show.
        if (!top->isVisible() || !top->menu())
            continue;
        auto* column = new QWidget(panel.get());
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(top->text(), column);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        stack->addWidget(title);
        std::unique_ptr<QWidget> menu = copyOf(top->menu());
        // A QMenu is normally a popup window of its own. As a plain child widget it becomes part
        // of the panel and so of its picture.
        menu->setParent(column, Qt::Widget);
        // Keeps the layout from stretching the menu to a wider title.
        menu->setFixedSize(menu->sizeHint());
        // setParent() hides a widget, so it needs an explicit show().
        menu->show();
        // The column became the menu's owner in setParent(), so the unique_ptr has to let go or
        // the menu would be deleted twice.
        stack->addWidget(menu.release());
        stack->addStretch();
        layout->addWidget(column, 0, Qt::AlignTop);
    }
    s = {};
    panel->adjustSize();
    return panel;
}

std::unique_ptr<QWidget> changeModePopup(int mainState)
{
    auto& s = changemode::services();
    s = {};
    s.mainState = [mainState] { return mainState; };
    auto* popup = ZRChangeModePopupControllerWindowController::create();
    // The window is fetched while mainState is still set; the services are cleared only after
    // that.
    QWidget* window = popup->window();
    s = {};
    QObject::connect(window, &QObject::destroyed, popup, &QObject::deleteLater);
    return std::unique_ptr<QWidget>(window);
}

} // namespace

// The second argument names the PNG file. The third must equal the row in docs/screens.md, its
// view and state joined by a comma and a space, or the run fails.
VQ_SCREEN(fsPortrait, "fullscreen_portrait", "full-screen mirroring, portrait phone")
{
    return fullScreen(false, false, false);
}

VQ_SCREEN(fsLandscape, "fullscreen_landscape", "full-screen mirroring, landscape tablet")
{
    return fullScreen(true, false, false);
}

VQ_SCREEN(fsTurned, "fullscreen_turned", "full-screen mirroring, portrait phone turned")
{
    return fullScreen(false, true, false);
}

VQ_SCREEN(fsHidden, "fullscreen_column_hidden", "full-screen mirroring, turned with the column hidden")
{
    return fullScreen(false, true, true);
}

VQ_SCREEN(statusMenu0, "status_menu_disconnected", "status-bar menu, not connected")
{
    return statusMenu(MenuBarController::Disconnected);
}

VQ_SCREEN(statusMenu1, "status_menu_common", "status-bar menu, common items only")
{
    return statusMenu(MenuBarController::Common);
}

VQ_SCREEN(statusMenu3, "status_menu_connected", "status-bar menu, connected to a phone with a SIM")
{
    return statusMenu(MenuBarController::Connected, menus::HotspotItem{QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE")});
}

VQ_SCREEN(statusMenu3On, "status_menu_connected_hotspot_on",
          "status-bar menu, connected with the phone's hotspot on and a switch under way")
{
    // The connected screen above leaves the item's second field at its default; the false here
    // stands for the switch under way.
    return statusMenu(MenuBarController::Connected,
                      menus::HotspotItem{QStringLiteral("NAS_INSTANT_HOTSPOT_DISABLE"), false});
}

VQ_SCREEN(statusMenu3NoSim, "status_menu_connected_no_sim", "status-bar menu, connected to a phone without a SIM")
{
    return statusMenu(MenuBarController::Connected);
}

VQ_SCREEN(statusMenu4, "status_menu_firewall", "status-bar menu, firewall blocks")
{
    return statusMenu(MenuBarController::Firewall);
}

VQ_SCREEN(statusBalloon, "status_balloon", "status-bar balloon, connected over USB")
{
    // Created on the heap because the balloon itself is returned, not a copy as with the menus.
    // The bar must live as long as the balloon and is released after it.
    auto* bar = new MenuBarController(noTray());
    bar->showPopUpWithString(QStringLiteral("Connected to Ana's phone over USB."));
    QWidget* balloon = bar->balloon();
    QObject::connect(balloon, &QObject::destroyed, bar, &QObject::deleteLater);
    return std::unique_ptr<QWidget>(balloon);
}

VQ_SCREEN(mainMenuIdle, "main_menu_idle", "main menu, not connected")
{
    return mainMenu(0, false);
}

VQ_SCREEN(mainMenuDashboard, "main_menu_dashboard", "main menu, dashboard over USB")
{
    return mainMenu(3, true);
}

VQ_SCREEN(mainMenuMirroring, "main_menu_mirroring", "main menu, mirroring")
{
    return mainMenu(1, false);
}

VQ_SCREEN(mainMenuSharing, "main_menu_sharing", "main menu, keyboard and mouse sharing")
{
    return mainMenu(2, false);
}

VQ_SCREEN(changeModeToKMS, "changemode_pss_to_kms", "change-mode popup, mirroring to sharing")
{
    // The argument is the mode being left: 1 is mirroring here, and 2 in the next screen is
    // sharing.
    return changeModePopup(1);
}

VQ_SCREEN(changeModeToPSS, "changemode_kms_to_pss", "change-mode popup, sharing to mirroring")
{
    return changeModePopup(2);
}
