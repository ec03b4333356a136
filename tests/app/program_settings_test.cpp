// The settings and the quit question in the program as main assembles it: a
// mode-switch shortcut recorded in the keyboard and mouse pane of the settings
// window moves the menu's key equivalent and the mirroring window's tool tip,
// the shortcut waits while a transfer or a call holds the modes (a call's
// states from the phone hold the mirroring window's buttons too), and the
// menus' quit asks first unless the user declined the question.
#include "app/VeloquinProgram.h"

#include "CallForwarding/VQCallsAndNotifications.h"
#include "KMS/ui/KeyboardMouseWindowController.h"
#include "MainChannel/MCDeviceMessages.h"
#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppMenus.h"
#include "app/AppWindowServices.h"
#include "app/ZRApplication.h"
#include "common/ViewUtil.h"
#include "platform/UserDefaults.h"
#include "settings/STGeneralView.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/MorePanelActions.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/ZRPopUpWindowController.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/menus/MainMenuController.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

void press(ZRButton* button) { emit button->clicked(button); }

void forgetModeShortcut()
{
    for (const char* key : {"ModeChangeKeyCode", "ModeChangeKeyModifier", "ModeChangeVisualizeString",
                            "ModeChangeMenuApplyString"})
        defaults().removeObject(QString::fromLatin1(key));
}

// The main window shown and active, so that the mode-switch shortcut reaches
// it; null, with the failure noted, when it never became active.
QWidget* activeMainWindow(VeloquinProgram::Assembly& program)
{
    QWidget* window = program.mainWindow->window();
    window->show();
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window))
        return window;
    ADD_FAILURE() << "the main window did not become active";
    return nullptr;
}

std::shared_ptr<MCCallStateMessage> callState(const QString& state)
{
    auto message = std::make_shared<MCCallStateMessage>();
    message->setCallState(state);
    message->setJsonObject({{QStringLiteral("Name"), QStringLiteral("Ann")},
                            {QStringLiteral("Number"), QStringLiteral("5551234")},
                            {QStringLiteral("Type"), QStringLiteral("TYPE_NORMAL")}});
    return message;
}

TEST(ProgramSettings, ModeShortcutRecordedInThePaneMovesTheMenuAndTheToolTip)
{
    forgetModeShortcut();
    const int code = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        PSSWindowController& mirroring = PSSWindowController::sharedInstance();
        program.controller->setMainState(VeloquinMainStateSharing);
        QAction* modeItem = program.menus->mainMenu()->enablePhoneScreenSharingMenuItem();
        EXPECT_EQ(modeItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab)) << "the default while sharing";

        // The settings window's General tab opens the pane.
        MorePanelActions& more = program.mainWindow->morePanelActions();
        more.showSettingWC();
        QWidget* settings = more.settingsWindow() ? more.settingsWindow()->window() : nullptr;
        auto* general = settings ? settings->findChild<STGeneralView*>() : nullptr;
        if (!general) {
            ADD_FAILURE() << "no settings window with its General tab";
            return 1;
        }
        press(general->setKeyboardAndMuouseShortcutButton);
        auto* pane = settings->findChild<KeyboardMouseWindowController*>();
        if (!pane || !pane->isVisible()) {
            ADD_FAILURE() << "the keyboard and mouse pane did not open";
            return 1;
        }

        press(pane->changeModeShortcutButton());
        QTest::keyClick(pane, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(modeItem->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
        const QString toolTip = mirroring.modeButton()->heldToolTip();
        EXPECT_TRUE(toolTip.endsWith(QStringLiteral("\u2303  \u21E7 + M)"))) << toolTip.toStdString();

        press(pane->deleteModeShortcutButton());
        EXPECT_TRUE(modeItem->shortcut().isEmpty());
        EXPECT_FALSE(mirroring.modeButton()->heldToolTip().contains(u'+')) << "the tool tip names no removed shortcut";
        press(pane->closebutton());
        more.closeSettingsWindow();
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A file transfer and a call off hook keep the modes as they are: the mode
// items go off, so the mode-switch shortcut on the main window does nothing
// until the lock ends.
TEST(ProgramSettings, TheModeShortcutWaitsForATransferOrACallToEnd)
{
    forgetModeShortcut();
    // The switch without its question: a question left open would hold the next rows.
    defaults().setBool(QStringLiteral("SHOW_CHANGE_MODE_POPUP"), false);
    const int code = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        MainMenuController& menu = *program.menus->mainMenu();
        QWidget* window = activeMainWindow(program);
        if (!window)
            return 1;
        struct Lock {
            const char* name;
            std::function<void()> take, release;
        };
        VeloquinMainController& controller = *program.controller;
        const Lock locks[] = {
            {"transfer", [] { ViewUtil::OnFileTransferworking(true); }, [] { ViewUtil::OnFileTransferworking(false); }},
            {"call off hook",
             [&] {
                 controller.setIsOffHooked(true);
                 ViewUtil::OnConnectionWorking(false);
             },
             [&] {
                 controller.setIsOffHooked(false);
                 PSSWindowController::sharedInstance().changePSSViewStateOncalling();
             }},
        };
        for (const Lock& lock : locks) {
            for (const VeloquinMainState state : {VeloquinMainStateMirroring, VeloquinMainStateSharing}) {
                SCOPED_TRACE(std::string(lock.name) + (state == VeloquinMainStateMirroring ? ", mirroring" : ", sharing"));
                controller.setMainState(state);
                QAction* modeItem = state == VeloquinMainStateMirroring ? menu.enableKeyboardAndMouseSharingMenuItem()
                                                                        : menu.enablePhoneScreenSharingMenuItem();
                EXPECT_EQ(modeItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
                int triggered = 0;
                const QMetaObject::Connection counting =
                    QObject::connect(modeItem, &QAction::triggered, [&] { ++triggered; });

                lock.take();
                EXPECT_FALSE(menu.enableKeyboardAndMouseSharingMenuItem()->isEnabled());
                EXPECT_FALSE(menu.enablePhoneScreenSharingMenuItem()->isEnabled());
                QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
                EXPECT_EQ(triggered, 0) << "the shortcut switched modes under the lock";
                EXPECT_EQ(controller.mainState(), state);

                lock.release();
                EXPECT_TRUE(modeItem->isEnabled());
                QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
                EXPECT_EQ(triggered, 1) << "the shortcut is dead after the lock";
                QObject::disconnect(counting);
            }
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    defaults().removeObject(QStringLiteral("SHOW_CHANGE_MODE_POPUP"));
}

// The call states the phone sends: "Offhook" turns off the mirroring window's
// capture, mode and presentation buttons and the mode-switch items, so the
// shortcut does nothing, until the call ends or the phone goes; with no
// mirroring window, the mode-switch items alone.
TEST(ProgramSettings, ACallOffHookHoldsCaptureAndTheModesUntilItEnds)
{
    forgetModeShortcut();
    // The switch without its question: a question left open would hold the next rows.
    defaults().setBool(QStringLiteral("SHOW_CHANGE_MODE_POPUP"), false);
    const int code = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        VeloquinMainController& controller = *program.controller;
        MainMenuController& menu = *program.menus->mainMenu();
        PSSWindowController& mirroring = PSSWindowController::sharedInstance();
        auto info = std::make_shared<ConnectionInfo>();
        info->setPssType(1);
        info->setIsSupportSymmetric(true);
        mirroring.setConnectionInfo(info);
        // The mirrored picture needs OpenGL, which this platform lacks: the
        // shortcut goes to the main window, which holds the same menu items.
        QWidget* window = activeMainWindow(program);
        if (!window)
            return 1;

        struct Item {
            const char* name;
            std::function<bool()> enabled;
        };
        const auto button = [](ZRButton* b) { return [b] { return b && b->isEnabled(); }; };
        const auto item = [](QAction* a) { return [a] { return a->isEnabled(); }; };
        const Item locked[] = {
            {"capture button", button(mirroring.captureButton())},
            {"mode button", button(mirroring.modeButton())},
            {"presentation button", button(mirroring.sidebysideButton())},
            {"keyboard and mouse item", item(menu.enableKeyboardAndMouseSharingMenuItem())},
            {"screen sharing item", item(menu.enablePhoneScreenSharingMenuItem())},
            {"rotate item", item(menu.rotateSkinWindowOnMenuBar())},
        };
        const auto expectAll = [&](bool enabled, const char* when) {
            for (const Item& i : locked)
                EXPECT_EQ(i.enabled(), enabled) << i.name << " " << when;
        };

        QAction* modeItem = menu.enableKeyboardAndMouseSharingMenuItem();
        int switches = 0;
        QObject counting;
        QObject::connect(modeItem, &QAction::triggered, &counting, [&] { ++switches; });

        struct End {
            const char* name;
            std::function<void()> run;
        };
        const End ends[] = {
            {"the call ends", [&] { program.notificationsAndCalls->processCallStateMessage(callState("Idle")); }},
            {"the phone goes", [&] { program.notificationsAndCalls->remoteCallDidStop(); }},
        };
        for (const End& end : ends) {
            SCOPED_TRACE(end.name);
            controller.setMainState(VeloquinMainStateMirroring);
            // The mirroring session's input channel is up.
            ViewUtil::OnConnectionWorking(false);
            expectAll(true, "before the call");
            const int before = switches;

            program.notificationsAndCalls->processCallStateMessage(callState("Ringing"));
            program.notificationsAndCalls->processCallStateMessage(callState("Offhook"));
            EXPECT_TRUE(controller.isOffHooked());
            expectAll(false, "while the call is off hook");
            QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_EQ(switches, before) << "the shortcut switched modes during the call";
            EXPECT_EQ(controller.mainState(), VeloquinMainStateMirroring);

            // Something else at work that ends during the call keeps the call's lock.
            ViewUtil::OnConnectionWorking(true);
            ViewUtil::OnConnectionWorking(false);
            EXPECT_FALSE(mirroring.captureButton()->isEnabled());
            EXPECT_FALSE(mirroring.modeButton()->isEnabled());
            EXPECT_FALSE(modeItem->isEnabled());
            EXPECT_TRUE(mirroring.rotateButton()->isEnabled());

            end.run();
            EXPECT_FALSE(controller.isOffHooked());
            expectAll(true, "after the call");
            QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_EQ(switches, before + 1) << "the shortcut stays dead after the call";
        }

        // With no mirroring window the call holds the mode items alone; the
        // rotation item keeps what the main state gave it. (The screen-sharing
        // item is hidden, so off, for a phone the controller holds no model of.)
        PSSWindowController::destroySharedInstance();
        QAction* rotate = menu.rotateSkinWindowOnMenuBar();
        for (const int state : {VeloquinMainStateDashboard, VeloquinMainStateSharing}) {
            SCOPED_TRACE(state == VeloquinMainStateDashboard ? "on the dashboard" : "while sharing");
            controller.setMainState(state);
            EXPECT_TRUE(modeItem->isEnabled());
            EXPECT_FALSE(rotate->isEnabled());

            program.notificationsAndCalls->processCallStateMessage(callState("Offhook"));
            EXPECT_TRUE(controller.isOffHooked());
            EXPECT_FALSE(modeItem->isEnabled());

            program.notificationsAndCalls->processCallStateMessage(callState("Idle"));
            EXPECT_FALSE(controller.isOffHooked());
            EXPECT_TRUE(modeItem->isEnabled());
            EXPECT_FALSE(rotate->isEnabled()) << "the call's end turned rotation on without a mirroring window";
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    defaults().removeObject(QStringLiteral("SHOW_CHANGE_MODE_POPUP"));
}

TEST(ProgramSettings, QuitAsksOnceAndItsBoxLetsTheNextQuitGoUnasked)
{
    defaults().removeObject(QString::fromLatin1(ZRPopUpWindowController::kDoNotShowQuitPopupKey));
    const int code = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        QAction* quit = program.menus->mainMenu()->quitVeloquinMenuItem();
        quit->trigger();
        QPointer<ZRPopUpWindowController> question = ZRPopUpWindowController::quitConfirmation();
        if (!question || !question->window()->isVisible()) {
            ADD_FAILURE() << "the quit item did not ask";
            return 1;
        }
        EXPECT_TRUE(program.windows->windowServices().isExitPopupShowing());
        EXPECT_FALSE(program.menus->mainMenu()->preferencesMenuItem()->isEnabled()) << "menus stay off while it asks";
        EXPECT_TRUE(quit->isEnabled());
        quit->trigger();
        EXPECT_EQ(ZRPopUpWindowController::quitConfirmation(), question.data()) << "a second quit opened a second question";

        // Cancel: nothing quits, and the menus come back.
        press(question->cancelButton());
        QTest::qWait(1500);
        EXPECT_FALSE(program.application->hasTerminated());
        EXPECT_FALSE(program.application->isTerminationPending());
        EXPECT_FALSE(program.windows->windowServices().isExitPopupShowing());
        EXPECT_TRUE(program.menus->mainMenu()->preferencesMenuItem()->isEnabled());
        EXPECT_FALSE(defaults().boolForKey(QString::fromLatin1(ZRPopUpWindowController::kDoNotShowQuitPopupKey)));

        // OK with the box ticked: stored at once, and the program quits.
        quit->trigger();
        question = ZRPopUpWindowController::quitConfirmation();
        if (!question) {
            ADD_FAILURE() << "the quit item did not ask again";
            return 1;
        }
        question->doNotShowBtn()->setChecked(true);
        press(question->okButton());
        EXPECT_FALSE(program.windows->windowServices().isExitPopupShowing());
        defaults().waitUntilWritten();
        QFile stored(defaults().filePath());
        EXPECT_TRUE(stored.open(QIODevice::ReadOnly) &&
                    stored.readAll().contains("DoNotShowPopUpWindowWhenQuitVeloquin=true"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.application->hasTerminated(); }, 10000))
            << "OK did not quit";
        return 0;
    });
    EXPECT_EQ(code, 0);

    // The next quit goes unasked.
    const int again = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        program.menus->mainMenu()->quitVeloquinMenuItem()->trigger();
        EXPECT_EQ(ZRPopUpWindowController::quitConfirmation(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.application->hasTerminated(); }, 10000));
        return 0;
    });
    EXPECT_EQ(again, 0);
    defaults().removeObject(QString::fromLatin1(ZRPopUpWindowController::kDoNotShowQuitPopupKey));
}

// The quit question asked over the new-features notice: cancelling it leaves
// the menus off while the notice is still up; closing the notice turns them on.
TEST(ProgramSettings, QuitCancelledOverTheNewFeaturesNoticeLeavesTheMenusOffUntilTheNoticeCloses)
{
    defaults().removeObject(QString::fromLatin1(ZRPopUpWindowController::kDoNotShowQuitPopupKey));
    const int code = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        MLPopupManager& popups = MLPopupManager::sharedInstance();
        popups.showNoticeFeature();
        QPointer<MLPopupWindowController> notice = popups.popupForClass(QStringLiteral("LiveUpdateFeature"));
        if (!notice) {
            ADD_FAILURE() << "no new-features notice";
            return 1;
        }
        QAction* preferences = program.menus->mainMenu()->preferencesMenuItem();
        EXPECT_FALSE(preferences->isEnabled());
        program.menus->mainMenu()->quitVeloquinMenuItem()->trigger();
        QPointer<ZRPopUpWindowController> question = ZRPopUpWindowController::quitConfirmation();
        if (!question) {
            ADD_FAILURE() << "the quit item did not ask";
            return 1;
        }
        press(question->cancelButton());
        EXPECT_TRUE(program.windows->windowServices().isExitPopupShowing()) << "the notice is still up";
        EXPECT_FALSE(preferences->isEnabled()) << "the menus came back under the notice";
        notice->close();
        EXPECT_FALSE(program.windows->windowServices().isExitPopupShowing());
        EXPECT_TRUE(preferences->isEnabled());
        EXPECT_FALSE(program.application->isTerminationPending());
        return 0;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
