// The working flag of menus and tool buttons as the program wires it: the
// switching reads the real connection controller and the popups' flags, and
// reaches the shared mirroring and full-screen windows' buttons.
#include "LoopbackConnection.h"

#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSWindowController.h"
#include "app/AppMenus.h"
#include "app/AppWindowServices.h"
#include "common/LocalExtensions.h"
#include "common/UserDefaultUtil.h"
#include "common/ViewUtil.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/menus/MainMenuController.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>

namespace {

// The program's window services, popups and menus over a controller of its
// own that reaches the simulated phone.
struct ProgramConnectionWorking : apptest::LoopbackConnection {
    std::unique_ptr<AppWindowServicesAssembly> windows = std::make_unique<AppWindowServicesAssembly>(controller, nullptr);
    std::unique_ptr<AppMenus> menus;

    ProgramConnectionWorking()
    {
        AppMenus::Parts parts;
        parts.controller = controller;
        parts.bar.checkFireWall = [](auto answer) { answer(false); };
        parts.bar.isSystemTrayAvailable = [] { return false; };
        menus = std::make_unique<AppMenus>(parts);
    }
    ~ProgramConnectionWorking()
    {
        delete PSSFullScreenWindowController::existingInstance();
        menus.reset();
        MLPopupManager::sharedInstance().closeAllPopups();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows.reset();
    }

    MainMenuController& mainMenu() const { return *menus->mainMenu(); }
};

bool enabled(const ZRButton* button) { return button && button->isEnabled(); }

} // namespace

// While a phone is connected, a mode starting (true) leaves the menu alone;
// its input channel coming up (false) keeps off what the phone's start mode
// rules out.
TEST(ProgramConnectionWorking, AConnectedPhonesMenuIsLeftAloneAndItsStartModeRuleHolds)
{
    ProgramConnectionWorking p;
    const QString phoneName = phonesim::MainChannelPhoneOptions::defaultTerminalInfo()
                                  .value(QStringLiteral("UserFriendlyDisplayName"))
                                  .toString();
    UserDefaultUtil::sharedInstance().saveSharingOption(
        {{UserDefaultUtil::kDisplayNameKey, phoneName}, {UserDefaultUtil::kStartModeKey, VQSettingStartModeKMS}});

    p.controller->startWithConnectionInfo(p.info);
    ASSERT_TRUE(p.connected());
    ASSERT_EQ(p.controller->desiredMode(), VQSettingStartModeKMS);
    p.controller->setMainState(VeloquinMainStateMirroring);
    ASSERT_TRUE(p.mainMenu().alwaysOnTopMenuItem()->isEnabled()) << "the window items follow mirroring";

    ViewUtil::OnConnectionWorking(true);
    for (QAction* item : {p.mainMenu().preferencesMenuItem(), p.mainMenu().aboutVeloquinMenuItem(),
                          p.mainMenu().captureMenuItem()})
        EXPECT_TRUE(item->isEnabled()) << qPrintable(item->objectName()) << " switched while connected";

    ViewUtil::OnConnectionWorking(false);
    EXPECT_FALSE(p.mainMenu().alwaysOnTopMenuItem()->isEnabled()) << "pin stays off for a phone that starts in sharing";
    EXPECT_FALSE(p.mainMenu().rotateSkinWindowOnMenuBar()->isEnabled());
    EXPECT_TRUE(p.mainMenu().captureMenuItem()->isEnabled());

    // Without a phone every item but Quit follows the flag.
    p.controller->stop();
    ASSERT_TRUE(p.ended());
    ViewUtil::OnConnectionWorking(true);
    EXPECT_FALSE(p.mainMenu().preferencesMenuItem()->isEnabled());
    EXPECT_TRUE(p.mainMenu().quitVeloquinMenuItem()->isEnabled());
    ViewUtil::OnConnectionWorking(false);
    EXPECT_TRUE(p.mainMenu().preferencesMenuItem()->isEnabled());
}

// The mirroring window's and the active full-screen window's buttons follow
// the flag; a call off hook keeps capture and the mode switch off, and the
// pin shows pressed while the window stays on top.
TEST(ProgramConnectionWorking, MirroringAndFullScreenButtonsFollowTheFlagAndTheCall)
{
    ProgramConnectionWorking p;
    PSSWindowController& window = PSSWindowController::sharedInstance();
    auto info = std::make_shared<ConnectionInfo>();
    info->setPssType(1);
    info->setHasHardwareKeys(true);
    info->setIsSupportSymmetric(true);
    window.setConnectionInfo(info);
    window.showWindowWithReposition();
    PSSFullScreenWindowController& full = PSSFullScreenWindowController::sharedInstance();
    full.setActivateFullScreen(true);

    const std::vector<std::pair<const char*, ZRButton*>> switched = {
        {"mode", window.modeButton()},          {"rotate", window.rotateButton()},
        {"capture", window.captureButton()},    {"pin", window.pinButton()},
        {"full rotate", full.fullRotateButton()}, {"full capture", full.fullCaptureButton()},
        {"full home", full.fullHomeButton()},   {"full menu", full.fullMenuButton()},
        {"full back", full.fullBackButton()},   {"full hide", full.fullHideButton()}};
    ViewUtil::OnConnectionWorking(true);
    for (const auto& [name, button] : switched) {
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->isEnabled()) << name << " left on while working";
    }
    EXPECT_TRUE(enabled(window.sidebysideButton())) << "side by side follows the phone's support only";

    window.changeSkinAlwaysOnTopState(true);
    p.controller->setIsOffHooked(true);
    ViewUtil::OnConnectionWorking(false);
    for (const auto& [name, button] : switched) {
        const bool keptOff = button == window.captureButton() || button == window.modeButton()
            || button == full.fullCaptureButton();
        EXPECT_EQ(button->isEnabled(), !keptOff) << name;
    }
    EXPECT_EQ(window.pinButton()->cell()->buttonState(), 3) << "the pin shows pressed";

    p.controller->setIsOffHooked(false);
    PSSWindowController::destroySharedInstance();
}
