// The application's mode controllers under the real connection controller and
// main channel: once the simulated phone enables mirroring over loopback
// Wi-Fi, the session is the real one with the application's input channels
// and key tap; the sharing controller made at connection start is the real one.
#include "SessionFixture.h"
#include "SharingPhone.h"

#include "ControllerDoubles.h"
#include "FakeConnLib.h"
#include "MainChannelPhoneServer.h"

#include "IDC/IDCSessionCrypto.h"
#include "KMS/ScreenManager/HIDListener.h"
#include "KMS/ScreenManager/KeyboardEventListener.h"
#include "MainChannel/CryptoppUtil.h"
#include "PSSClient/PSSClientOperator.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSSession/PSSController.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "UIBC/UIBCCommunicator.h"
#include "UIBCPhone.h"
#include "app/AppMirroringInput.h"
#include "app/AppModeControllers.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"

#include <gtest/gtest.h>

using phonesim::IDCPhoneMirroring;

namespace {

// A stream client that is up at once: the phone's stream is not what is looked at here.
class ScreenClient : public PSSClientOperator {
public:
    explicit ScreenClient(ConnectionInfo::Ptr info) : PSSClientOperator(std::move(info)) {}
    // The stop belongs in this destructor: once the base class destructor runs, the overrides of
    // this class can no longer be reached.
    ~ScreenClient() override { stop(); }

protected:
    // The start needs no network. The size is set before didStart(), so whatever reacts to the
    // start already finds a screen of 1080 by 1920.
    void exeStart() override
    {
        setScreenSize(QSizeF(1080, 1920));
        didStart();
    }
};

// The steps build on each other: the main channel authenticates, its key goes to the simulated
// mirroring side, the session asks for mirroring, the phone answers, and the UIBC port is
// announced last. Each wait guards the step after it.
TEST(AppModeControllers, ThePhoneEnablingMirroringGetsTheRealSessionWithItsInputChannelsAndKeyTap)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // User defaults are shared by the whole process, so values left by an earlier test could
    // otherwise steer how this one starts.
    for (const char* key : {"VQSettingStartModeList", "SHOW_CHANGE_MODE_POPUP_KMS_MODE"})
        defaults.removeObject(QString::fromLatin1(key));
    fakeconnlib::reset();

    psstest::PhoneSide idcPhone;
    controllertest::Harness harness;
    CryptoppUtil crypto;
    phonesim::MainChannelPhoneOptions options;
    // The phone gets the IV text that CryptoppUtil names as its default, so the two ends of the
    // main channel work from the same one.
    options.ivText = CryptoppUtil::DefaultIVText;
    phonesim::MainChannelPhoneServer phone(options);
    ASSERT_TRUE(phone.listen());

    VeloquinMainController* controller = harness.controller.get();
    AppMirroringInput input;
    PSSSessionEnvironment environment;
    environment.connectionController = controller;
    // Authentication is asked for through a callback at the time of use, because it is not
    // complete yet when the environment is built. The raw controller pointer holds because the
    // harness is declared earlier and so outlives the environment.
    environment.crypto = std::make_shared<IDCCryptoppSessionCrypto>(crypto, [controller] { return controller->isAuthComplete(); });
    environment.idc = idcPhone.settings();
    environment.input = &input;
    // A fixed answer keeps the keyboard of the machine running the test out of the result.
    environment.isCapsLockTheOnlyModifier = [] { return false; };
    PSSChildMakers makers = AppModeControllers::standardMakers();
    // Both stream makers are replaced by the same double. The other makers stay the standard ones,
    // which is what the casts to KeyboardEventListener and UIBCCommunicator further down rely on.
    makers.sinkClient = makers.framedStreamClient = [](const ConnectionInfo::Ptr& info) -> ZROperator::Ptr {
        return std::make_shared<ScreenClient>(info);
    };
    AppModeControllers modes(environment, makers, std::make_shared<HIDListener>());
    apptest::SharingPhone sharing;
    // The parts must be in place before the connection starts, since the sharing controller is
    // made during that start.
    modes.setSharingParts({nullptr, sharing.setUp()});

    // The services are copied, changed in one field and set again, so the harness's other services
    // stay as they were.
    VeloquinMainControllerServices services = controller->services();
    services.modeControllers = &modes;
    controller->setServices(services);
    controller->setTiming(controllertest::fastControllerTiming(10.0));
    VeloquinMainController::MainChannelSettings channel;
    channel.phonePort = phone.port();
    channel.timing = mctest::fastChannelTiming();
    channel.crypto = &crypto;
    controller->setMainChannelSettings(channel);

    controller->startWithConnectionInfo(idcPhone.info);
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller->state() == ZROperatorStateStarted; }, 10000));
    ASSERT_TRUE(phone.session() && phone.session()->isAuthenticated());
    EXPECT_TRUE(std::dynamic_pointer_cast<KMSController>(controller->kmsController()));
    // The mirroring side of the phone has no key of its own. It takes the one the main channel
    // agreed on, so this has to come after authentication and before mirroring is asked for.
    idcPhone.phone.codec().setSessionKey(phone.session()->sessionKey());

    controller->setMainState(VeloquinMainStateMirroring);
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller->pssController() != nullptr; }, 10000));
    const auto session = std::dynamic_pointer_cast<PSSController>(controller->pssController());
    ASSERT_TRUE(session);
    // The phone's answer belongs to a request, so the test waits until the state machine is
    // Enabling before it sends one. The machine may not exist during the first polls, hence the
    // null check.
    ASSERT_TRUE(vqtest::spinUntil([&] {
        const auto machine = session->pssStateController();
        return machine && machine->screenShareStatus() == PSSScreenShareStatusEnabling;
    }, 10000));
    EXPECT_TRUE(std::dynamic_pointer_cast<KeyboardEventListener>(session->keyboardEventListener()));
    idcPhone.mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
    ASSERT_TRUE(vqtest::spinUntil([&] { return session->state() == ZROperatorStateStarted; }, 10000));
    EXPECT_EQ(controller->mainState(), VeloquinMainStateMirroring);

    // The phone names its UIBC port: the application's UIBC channel connects there.
    phonesim::UIBCPhone uibcPhone;
    ASSERT_TRUE(uibcPhone.listen());
    // The port is known once listen() has succeeded, so the phone must be listening before its
    // status is posted.
    PSSNotification::post(PSSNotification::UIBC_Status, nullptr,
                          QVariant::fromValue(UIBC_Status{{}, {}, {}, uibcPhone.port(), 1}));
    ASSERT_TRUE(vqtest::spinUntil([&] {
        // The cast gives null both while there is no channel and for a channel of another type, so
        // one wait covers creation, type and start.
        const auto uibc = std::dynamic_pointer_cast<UIBCCommunicator>(session->uibcCommunicator());
        return uibc && uibc->state() == ZROperatorStateStarted;
    }));

    // The session stops asynchronously. It is waited for here because it was given plain pointers
    // to locals of this test, and the shared pointer keeps it alive to be asked.
    controller->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return session->state() == ZROperatorStateStopped; }));
}

} // namespace

// No connection is started: the sharing controller is made and its mouse callback is called
// directly. The main window, given as the third sharing part, is the one part this path needs.
TEST(AppModeControllers, ThePointerReachingThePhoneEndsADragOfTheDashboard)
{
    AppModeControllers modes({}, {}, std::make_shared<HIDListener>());
    VeloquinMainWindowController mainWindow({});
    modes.setSharingParts({nullptr, {}, &mainWindow});
    // The dashboard's header is dragging the main window.
    mainWindow.setIsDashboardDragging(true);
    const auto sharing =
        std::dynamic_pointer_cast<KMSController>(modes.makeSharingController(std::make_shared<ConnectionInfo>()));
    ASSERT_TRUE(sharing);
    sharing->screenManagerMouseDidMoveInVirtualScreenPosition(nullptr, nullptr, QPointF(10, 10));
    EXPECT_FALSE(mainWindow.isDashboardDragging());
    // A further move must leave the ended drag ended, not toggle it back on.
    sharing->screenManagerMouseDidMoveInVirtualScreenPosition(nullptr, nullptr, QPointF(12, 10));
    EXPECT_FALSE(mainWindow.isDashboardDragging());
}

// Two presses of the same key are compared: the first meets a hidden column and the second a
// visible one. Key messages arriving at the phone show which halves of each press were passed on.
TEST(AppModeControllers, AKeyInFullScreenMirroringWithItsColumnHiddenBringsTheColumnBackInsteadOfReachingThePhone)
{
    apptest::SharingPhone sharing;
    AppModeControllers modes({}, {}, std::make_shared<HIDListener>());
    modes.setSharingParts({nullptr, sharing.setUp()});
    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(VeloquinConnectionTypeWifi);
    info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
    const auto kms = std::dynamic_pointer_cast<KMSController>(modes.makeSharingController(info));
    ASSERT_TRUE(kms);
    kms->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return kms->state() == ZROperatorStateStarted; }, 10000));

    PSSFullScreenWindowController& fullScreen = PSSFullScreenWindowController::sharedInstance();
    // The full-screen controller is a shared instance, so the state set here outlasts the test
    // unless it is undone at the end.
    fullScreen.setActivateFullScreen(true);
    fullScreen.shouldHideAllFullButtons(true);
    // A key typed into a window of the application, as the full-screen window hands it on.
    auto typeA = [] {
        platform::KeyEvent letterA;
        letterA.keyCode = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        center.post(platform::kSendKeyDownNotification, nullptr, {{platform::kKeyDownScanCodeKey, letterA.toVariant()}});
        center.post(platform::kSendKeyUpNotification, nullptr, {{platform::kKeyUpScanCodeKey, letterA.toVariant()}});
    };
    typeA();
    EXPECT_FALSE(fullScreen.isHide()) << "the column is back";
    typeA();
    // The first press sends its up and the second its down and up, 1 + 2 = 3 messages with actions
    // 1, 0, 1. Had the first down gone through, the list would begin with 0.
    ASSERT_TRUE(vqtest::spinUntil([&] { return sharing.app.phone().received(21).size() >= 3; }));
    const auto keys = sharing.app.phone().received(21);
    ASSERT_EQ(keys.size(), 3u);
    // Payload byte 1 is the action: 0 down, 1 up. The first press's down stayed here.
    EXPECT_EQ(keys[0].payload.at(1), 1);
    EXPECT_EQ(keys[1].payload.at(1), 0);
    EXPECT_EQ(keys[2].payload.at(1), 1);

    // Puts the shared instance back out of full screen before the sharing controller stops, so
    // later tests do not inherit it.
    fullScreen.setActivateFullScreen(false);
    kms->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return kms->state() == ZROperatorStateStopped; }));
}
