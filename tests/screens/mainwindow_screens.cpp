// Screens of the main window: the first-launch view in its six states, its
// more menu, a modal child over the frozen window, and the USB support offer.
#include "ScreenRegistry.h"

#include "app/NortavoUSBDriverManager.h"
#include "app/StandInServices.h"
#include "common/LocalExtensions.h"
#include "platform/AttachedWindow.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRTextField.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>

namespace {

// A cross-fade that moves only when asked.
class StillTicker : public RepeatingTicker {
public:
    // Drops the callback, so no timer advances the cross-fade. Its frame depends on how many times
    // firstLaunch calls step().
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

// Every action is a no-op, so a click in the view leads nowhere. The answers are constants, which
// makes each picture the same from run to run; the device map gives the view a phone name to show.
class ScreenHost : public FirstLaunchViewControllerHost {
public:
    void willConnectDevice() override {}
    void openSettingsClick() override {}
    void openInformationClick() override {}
    void openHelpClick() override {}
    void openFAQsandTips() override {}
    void openIncomingFile() override {}
    int recentlyState() const override { return FirstLaunchScanning; }
    QVariantMap recentlyDeviceInfo() const override
    {
        return {{QStringLiteral("NodeDeviceType"), QStringLiteral("MOBILE")},
                {QStringLiteral("NodeFriendlyName"), QStringLiteral("Ana's phone")},
                {QStringLiteral("NodeMacAddress"), QStringLiteral("02:00:00:00:00:01")}};
    }
    VeloquinMainWindow* mainWindow() const override { return nullptr; }
};

// A top-level widget holding a first-launch view and its controller.
struct FirstLaunchScreen {
    // Owns the view through Qt's parent link, so the raw controller pointer below is to be used
    // while this window is alive. Callers move the window out and drop the rest.
    std::unique_ptr<QWidget> window;
    FirstLaunchViewController* controller = nullptr;
};

// Builds the view and brings it to the wanted state. The stored flag is written before the
// controller exists, the fade is stepped before the view is shown, and the state change comes
// last, on a view that is already in its window.
FirstLaunchScreen firstLaunch(int state, int fadeSteps = 0)
{
    // Animations at their first frames.
    toolkit::AnimationClock::setTimeSourceForTesting([] { return 0.0; });
    // These defaults are shared by all screens in the process, so the flag is written both ways.
    // Without the removal, a first-start picture taken after another screen would find the flag
    // still set.
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (state == FirstLaunchFirstStart)
        defaults.removeObject(QStringLiteral("DID_CLICK_SCAN"));
    else
        defaults.setBool(QStringLiteral("DID_CLICK_SCAN"), true);
    // Static because the controller keeps working with the host after this function returns; a
    // local host would leave it with a dangling pointer.
    static ScreenHost host;
    FirstLaunchScreen screen;
    screen.window = std::make_unique<QWidget>();
    screen.window->resize(int(FirstLaunchViewController::kWidth), int(FirstLaunchViewController::kHeight));
    screen.controller = new FirstLaunchViewController(&host, nullptr, std::make_unique<StillTicker>(), screen.window.get());
    // crossFade() gives a const reference, hence the cast. With the default of 0 steps, the
    // pictures stay at the start of the fade.
    for (int i = 0; i < fadeSteps; ++i)
        const_cast<FirstLaunchCrossFade&>(screen.controller->crossFade()).step();
    screen.controller->view()->setParent(screen.window.get());
    screen.controller->view()->move(0, 0);
    screen.controller->view()->show();
    // The first-start and scanning states are left to the controller, which has to open in them by
    // itself from the stored flag and the host's recentlyState(). The other states are set
    // explicitly.
    if (state != FirstLaunchFirstStart && state != FirstLaunchScanning)
        screen.controller->setFirstLaunchState(state);
    return screen;
}

// Pastes a picture of a separate window into the screen at a y-up frame.
void paste(QWidget* parent, QWidget* window, const QPointF& topLeftQt)
{
    // Shown before the grab so the window gets its show event and layout. It is hidden again
    // afterwards, since the label now stands in for it. topLeftQt counts y downwards from the
    // parent's top, so a caller holding a y-up frame converts it first, as moreMenu does.
    window->show();
    // The parent owns the label. Qt shows it together with the parent, so paste has to run before
    // the parent itself is shown; a child added to a visible widget stays hidden.
    auto* picture = new QLabel(parent);
    picture->setPixmap(window->grab());
    picture->move(topLeftQt.toPoint());
    // Grows the label from Qt's default child size to the picture's size; without it the picture
    // would be cut off. The position set above is kept.
    picture->adjustSize();
    window->hide();
}

}  // namespace

VQ_SCREEN(flScanning, "mainwindow_first_launch_0", "first-launch view, state 0 scanning with the pictures mid-fade")
{
    // Reading the member of a temporary gives an rvalue, so the window moves out without
    // std::move.
    return firstLaunch(FirstLaunchScanning, 4).window;
}

VQ_SCREEN(flConnecting, "mainwindow_first_launch_1", "first-launch view, state 1 connecting to a named phone")
{
    auto screen = firstLaunch(FirstLaunchScanning);
    // No real connection runs here to fill this label, so the phone's name and the link type are
    // put in by hand before the state that shows them is entered.
    screen.controller->deviceNameViaConnectLabel->setText(
        localizedString(QStringLiteral("NAS_CONNECTING_TO_VIA")).arg(QStringLiteral("Ana's phone"), QStringLiteral("USB")));
    screen.controller->setFirstLaunchState(FirstLaunchConnecting);
    // The explicit move is required: a member of a local variable is not moved implicitly on
    // return, and unique_ptr cannot be copied.
    return std::move(screen.window);
}

VQ_SCREEN(flList, "mainwindow_first_launch_2", "first-launch view, state 2 discovered-phone list")
{
    return firstLaunch(FirstLaunchDeviceList).window;
}

VQ_SCREEN(flFirstStart, "mainwindow_first_launch_3", "first-launch view, state 3 first start")
{
    return firstLaunch(FirstLaunchFirstStart).window;
}

VQ_SCREEN(flRecent, "mainwindow_first_launch_4", "first-launch view, state 4 recent phone found")
{
    return firstLaunch(FirstLaunchRecentDevice).window;
}

VQ_SCREEN(flPin, "mainwindow_first_launch_5", "first-launch view, state 5 connecting by PIN")
{
    auto screen = firstLaunch(FirstLaunchScanning);
    screen.controller->setFirstLaunchState(FirstLaunchConnectingByPin);
    return std::move(screen.window);
}

VQ_SCREEN(moreMenu, "mainwindow_more_menu", "first-launch view, more menu open below the more button")
{
    auto screen = firstLaunch(FirstLaunchScanning);
    QWidget* window = screen.window.get();
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::BottomRight;
    options.distance = -16;
    options.backgroundColor = Qt::white;
    options.cornerRadius = 4;
    QWidget* menu = screen.controller->firstLaunchMenuView;
    const QPointF anchor = screen.controller->moreMenuAnchor();
    // Worked out separately because the popup is pasted as a picture and is not placed by the
    // window system. The rectangle passed last is the window's own area, starting at 0, 0.
    const QRectF frame = platform::AttachedWindow::frameFor(QSizeF(menu->size()), anchor, options,
                                                            QRectF(0, 0, window->width(), window->height()));
    platform::AttachedWindow popup(menu, anchor, nullptr, options);
    // Turns the y-up frame into Qt's y-down position. In a window 500 high, a frame at y 100 that
    // is 150 high gets its top at 500 - 100 - 150 = 250.
    paste(window, &popup, QPointF(frame.x(), window->height() - frame.y() - frame.height()));
    // Takes the menu out before popup goes out of scope, because a widget deletes its children and
    // the controller still points at the menu.
    menu->setParent(nullptr);
    return std::move(screen.window);
}

VQ_SCREEN(modalChild, "mainwindow_modal_child", "main window, frozen under a modal child alert")
{
    auto window = std::make_unique<QWidget>();
    window->resize(520, int(FirstLaunchViewController::kHeight));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    auto screen = firstLaunch(FirstLaunchFirstStart);
    VeloquinMainWindow mainWindow;
    // The view is lent to the real main window so that the freeze is drawn over true content.
    screen.controller->view()->setParent(&mainWindow);
    mainWindow.resize(screen.controller->view()->size());
    const std::unique_ptr<QMessageBox> box = MessageBoxAlertPresenter::makeBox(NortavoUSBDriverManager::installOffer());
    // Has to come before the paste below, which grabs the main window as it looks at that moment.
    mainWindow.addModalChildWindow(box.get());
    paste(window.get(), &mainWindow, QPointF(0, 0));
    // The alert stands over the frozen window, as the window system shows a child above its parent.
    box->adjustSize();
    // The box is sized first because its width sets x: a box 300 wide lands at 520 - 300 - 8 =
    // 212, leaving 8 pixels to the right edge.
    paste(window.get(), box.get(), QPointF(520 - box->width() - 8, 150));
    // Gives the view back before mainWindow is destroyed at the end of the scope; otherwise it
    // would be deleted there while the controller still refers to it.
    screen.controller->view()->setParent(screen.window.get());
    return window;
}

VQ_SCREEN(driverOffer, "mainwindow_driver_offer", "USB support offer, asking to install with administrator rights")
{
    auto box = MessageBoxAlertPresenter::makeBox(NortavoUSBDriverManager::installOffer());
    box->adjustSize();
    return box;
}
