// Whole connections of the connection controller against the simulated phone
// over 127.0.0.1: the way to the dashboard and the modes, the graceful end,
// every kind of failed end, the phone enabling a mode twice, dashboard
// launches, and the USB road over the library double.
#include "ControllerServiceDefaults.h"
#include "ControllerDoubles.h"
#include "EndpointWait.h"
#include "FakeConnLib.h"
#include "MainChannelPhoneServer.h"

#include "CRM/CRMLogController.h"
#include "MainChannel/CryptoppUtil.h"
#include "Veloquin/PasteboardManager.h"
#include "common/UserDefaultUtil.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>

using mctest::fastChannelTiming;
using controllertest::Harness;
using controllertest::PostedNotifications;
using phonesim::MainChannelMisbehaviour;
using phonesim::MainChannelPhoneOptions;
using phonesim::MainChannelPhoneServer;
using platform::ErrorPtr;

namespace {

// The doubled T is part of the posted name, so the string must keep this spelling. The first test
// expects exactly one notification of this name when a run ends gracefully.
const QString kEnableStatusItem = QStringLiteral("ENABLE_STATTUS_ITEM");
// The name is expected in the connected and disconnected notifications, and it is also the key
// under which UserDefaultUtil keeps the start mode of this phone.
const QString kPhoneName = QStringLiteral("Simulated Phone");
const QString kPhoneSerial = QStringLiteral("PHONESIM0001");

MainChannelPhoneOptions phoneOptions()
{
    MainChannelPhoneOptions options;
    options.ivText = CryptoppUtil::DefaultIVText;
    return options;
}

// Returns the "ct" count of the first entry whose "va" equals the type, and 0 when there is none.
// The log is a singleton shared by all tests in the process, so callers read the count before a
// run and expect it to grow by one instead of expecting a fixed number.
long long countOf(const QVariantList& entries, const QString& type)
{
    for (const QVariant& entry : entries) {
        if (entry.toMap().value("va") == QVariant(type))
            return entry.toMap().value("ct").toLongLong();
    }
    return 0;
}

// A notification without the error key yields a null pointer, because the missing value is an
// invalid QVariant. The tests use this to tell a graceful end from a failed one.
ErrorPtr errorOf(const platform::Notification& notification)
{
    return notification.userInfo.value(MenuBarErrorKey).value<ErrorPtr>();
}

// A controller of its own, a simulated phone on a loopback port and a Wi-Fi
// connection model for it.
struct Connection : Harness {
    // The channel settings hold the address of this object, not a copy, so it has to stay in place
    // for as long as a main channel uses it.
    CryptoppUtil crypto;
    std::unique_ptr<MainChannelPhoneServer> phone;
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    // connected() and ended() judge a run by these recorded notifications, so they have to be
    // cleared before the same Connection is started a second time.
    PostedNotifications notes{{MenuBarShowConnectedPopupNotification, MenuBarShowDisconnectedPopupNotification,
                               kEnableStatusItem}};

    explicit Connection(const MainChannelPhoneOptions& options = phoneOptions())
    {
        // User defaults outlive a single test in the process. Without this removal a value stored
        // by an earlier test could decide the start mode: one test saves KMS for this phone name,
        // while the first one expects PSS.
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        for (const char* key : {"VQSettingStartModeList", "IS_RECEIVED_NOTIFICATION", "IS_SHOW_POPUP_NOTI",
                                "IS_RECEIVE_INTERNET_NOTI", "SHOW_CHANGE_MODE_POPUP_KMS_MODE", "PHONESIM0001"})
            defaults.removeObject(QString::fromLatin1(key));
        fakeconnlib::reset();
        phone = std::make_unique<MainChannelPhoneServer>(options);
        // The phone has to listen before setChannel() below reads its port. This is EXPECT and not
        // ASSERT because the fatal macros return from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(phone->listen());
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        controller->setTiming(controllertest::fastControllerTiming(5.0));
        setChannel(phone->port());
    }

    // Builds the settings from scratch and replaces the earlier ones as a whole. Call it again
    // before start() to point the controller at another port, as the USB test does.
    void setChannel(int port)
    {
        VeloquinMainController::MainChannelSettings settings;
        settings.phonePort = port;
        settings.timing = fastChannelTiming();
        settings.crypto = &crypto;
        controller->setMainChannelSettings(settings);
    }
    void setChildSetUpTimeout(double seconds)
    {
        // Starts from the timing already in force and changes one value, so the fast timings set
        // in the constructor stay.
        VeloquinMainController::Timing timing = controller->timing();
        timing.childSetUpTimeout = seconds;
        controller->setTiming(timing);
    }

    void start() { controller->startWithConnectionInfo(info); }
    std::vector<platform::Notification> connectedNotes() const
    {
        return notes.named(MenuBarShowConnectedPopupNotification);
    }
    std::vector<platform::Notification> disconnectedNotes() const
    {
        return notes.named(MenuBarShowDisconnectedPopupNotification);
    }
    // Up to the dashboard and the sharing controller the phone enables at once.
    bool connected()
    {
        // Waits for either outcome, so a connection that fails ends the wait at once instead of
        // using up the whole time limit; the last check then turns that case into false. The count
        // must be exactly one, so with the note of an earlier run still recorded this could not
        // succeed.
        return vqtest::spinUntil([this] {
            return (connectedNotes().size() == 1 && controller->state() == ZROperatorStateStarted)
                || !disconnectedNotes().empty();
        }) && disconnectedNotes().empty();
    }
    bool ended(int timeoutMs = 5000)
    {
        // The state is read once, right after the notification is seen, so the controller must
        // already be stopped when it posts it. A disconnected note left from an earlier run would
        // satisfy the wait immediately.
        return vqtest::spinUntil([this] { return !disconnectedNotes().empty(); }, timeoutMs)
            && controller->state() == ZROperatorStateStopped;
    }

    // What the phone received, keep-alives left out.
    QStringList receivedNames() const
    {
        QStringList names;
        // Before the phone has accepted a client there is no session, and the list is simply
        // empty. receivedNamed() has no such check and may only be called once the phone has a
        // session.
        if (!phone->session())
            return names;
        for (const QVariantMap& envelope : phone->session()->received()) {
            const QString name = envelope.value("MSG").toString();
            // Keep-alives arrive at times the tests do not control. Left in, they could be the
            // last name in the list and upset the checks that "FinishApp" came last.
            if (name != QLatin1String("CheckConnect"))
                names << name;
        }
        return names;
    }
    // Returns whole envelopes in the order received, so a test can count requests and also look
    // into the parameters of the latest one.
    std::vector<QVariantMap> receivedNamed(const QString& name) const
    {
        std::vector<QVariantMap> list;
        for (const QVariantMap& envelope : phone->session()->received()) {
            if (envelope.value("MSG") == QVariant(name))
                list.push_back(envelope);
        }
        return list;
    }
    void phoneEnables(const char* request)
    {
        // This is a successful answer to a request the controller need not have made. Since the
        // controller makes a mode controller on the phone's answer, sending it again enables the
        // mode a second time.
        phone->sendEnvelope({{"TYPE", "RESP"}, {"MSG", request}, {"RESULT", 1}});
    }
};

TEST(MainControllerLoopback, AWifiPhoneReachesTheDashboardAndTheModesAndEndsGracefully)
{
    Connection c;
    const long long wifiBefore = countOf(CRMLogController::sharedInstance().connections(), CRMModeTypeWIFI);
    std::vector<int> mainStates;
    // Connected before the start, so the list holds the states from the very first change and its
    // front can be checked against the dashboard.
    QObject::connect(c.controller.get(), &VeloquinMainController::mainStateChanged,
                     [&](int state) { mainStates.push_back(state); });

    c.start();
    // No event loop has run since start(), so this log entry and the setting-up state below must
    // come from the start call itself.
    EXPECT_EQ(c.log.value(0), "main.connectionWorking 1");
    EXPECT_EQ(c.controller->state(), ZROperatorStateSettingUp);
    ASSERT_TRUE(c.connected());

    // The dashboard: authenticated, main state 3, the phone's start mode remembered.
    EXPECT_EQ(mainStates.front(), VeloquinMainStateDashboard);
    EXPECT_TRUE(c.controller->isAuthComplete());
    EXPECT_TRUE(c.controller->checkConnect());
    EXPECT_EQ(c.controller->desiredMode(), "PSS");
    EXPECT_EQ(UserDefaultUtil::sharedInstance().savedSharingOptionWithUserFrendlyDisplayName(kPhoneName),
              (QVariantMap{{"VQDeviceUserFrendlyDisplayName", kPhoneName}, {"VQDeviceStartMode", "PSS"}}));
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey("IS_RECEIVED_NOTIFICATION"));
    EXPECT_TRUE(c.controller->isReceiveInternetNotification());
    ASSERT_EQ(c.connectedNotes().size(), 1u);
    EXPECT_EQ(c.connectedNotes()[0].sender, c.controller.get());
    EXPECT_EQ(c.connectedNotes()[0].userInfo, (QVariantMap{{"MenuBarDeviceNameKey", kPhoneName},
                                                           {"MenuBarConnectionMethodKey", "MenuBarConnectionMethodWifi"},
                                                           {"MenuBarConnectionModeKey", "MenuBarConnectionModePSS"},
                                                           {"RegistryDeviceCode", kPhoneSerial},
                                                           {"SrcWfdSupport", 1}}));
    EXPECT_EQ(countOf(CRMLogController::sharedInstance().connections(), CRMModeTypeWIFI), wifiBefore + 1);

    // Sharing was asked for at once; the phone's answer made the sharing controller,
    // whose start started the connection.
    EXPECT_TRUE(c.receivedNames().contains("ChangeKMSState"));
    ASSERT_EQ(c.modes.sharing.size(), 1u);
    EXPECT_EQ(c.modes.sharing[0]->state(), ZROperatorStateStarted);
    EXPECT_TRUE(c.modes.sharing[0]->shouldNotFail());
    EXPECT_TRUE(c.modes.sharing[0]->delegateSet);
    // Compares shared pointers: the mode controller was given the very connection info the run was
    // started with, not an equal copy.
    EXPECT_EQ(c.modes.infos[0], c.info);
    EXPECT_TRUE(c.controller->canSwitchMode());

    // Mirroring: asked for once, made on the phone's answer.
    c.controller->setMainState(VeloquinMainStateMirroring);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.modes.mirroring.size() == 1; }));
    EXPECT_EQ(c.receivedNamed("ChangePSSState").size(), 1u);
    EXPECT_TRUE(c.modes.mirroring[0]->shouldNotFail());
    // The phone's answer takes the permission hint of the request away,
    // whether it had come already or not.
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.log.contains("main.closeFirstOpenPSSHint"); }));
    // Waits 50 ms longer than the hint's delay, which is given in seconds, so a hint still pending
    // would have appeared by now. If it was never shown, its last index is -1 and any logged
    // close, even at index 0, compares greater.
    vqtest::spinFor(int(c.controller->timing().firstOpenPSSHintDelay * 1000) + 50);
    EXPECT_GT(c.log.lastIndexOf("main.closeFirstOpenPSSHint"), c.log.lastIndexOf("main.firstOpenPSSHint"))
        << "the hint came after the phone had answered";
    c.controller->setMainState(VeloquinMainStateSharing);
    c.controller->setMainState(VeloquinMainStateMirroring);
    // A second request would need a moment to reach the phone, so the loop runs on before the
    // count is read. Leaving mirroring and coming back must not ask again while its controller
    // exists.
    vqtest::spinFor(50);
    EXPECT_EQ(c.receivedNamed("ChangePSSState").size(), 1u);
    EXPECT_EQ(fakeconnlib::state().deviceOpenSuids.size(), 0u) << "no USB device over Wi-Fi";

    // The graceful end: "FinishApp" to the phone, then every end step.
    c.log.clear();
    QElapsedTimer clock;
    clock.start();
    c.controller->gracefullyStopWithTimeout(3.0);
    ASSERT_TRUE(c.ended());
    // The limit lies below the 3 second timeout given to the stop, so a run that only ended
    // because that timeout ran out would fail here.
    EXPECT_LT(clock.elapsed(), 2500) << "ended when the finish request was written";
    // The phone may record the message after the controller has already ended, hence the wait.
    // With an empty list the index is -1, for which value() returns an empty string instead of
    // reading out of range.
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.receivedNames().value(c.receivedNames().size() - 1) == "FinishApp"; }));
    EXPECT_EQ(c.receivedNamed("FinishApp").back(), (QVariantMap{{"TYPE", "REQ"}, {"MSG", "FinishApp"}}));
    ASSERT_EQ(c.disconnectedNotes().size(), 1u);
    EXPECT_EQ(c.disconnectedNotes()[0].userInfo, (QVariantMap{{"MenuBarDeviceNameKey", kPhoneName}}));
    EXPECT_EQ(c.notes.named(kEnableStatusItem).size(), 1u);
    EXPECT_EQ(c.controller->mainState(), VeloquinMainStateIdle);
    EXPECT_EQ(mainStates.back(), VeloquinMainStateIdle);
    // After the end connectionInfo() is null, while mConnectionInfo() still returns the info of
    // the finished run. Code that runs late must know which of the two it asks.
    EXPECT_FALSE(c.controller->connectionInfo());
    EXPECT_EQ(c.controller->mConnectionInfo(), c.info);
    EXPECT_FALSE(c.controller->mcCommunicator());
    EXPECT_FALSE(c.controller->checkConnect());
    EXPECT_FALSE(c.controller->isStartedPSSMode());
    EXPECT_TRUE(c.controller->desiredMode().isEmpty());
    EXPECT_EQ(c.modes.mirroring[0]->state(), ZROperatorStateStopped);
    EXPECT_EQ(c.modes.sharing[0]->state(), ZROperatorStateStopped);
    // The log was cleared before the stop, so each of these entries belongs to the end of the run.
    // Only their presence is checked, not their order.
    for (const char* step : {"pss.gracefulStop", "kms.gracefulStop", "main.closeAllPopups", "main.closePassKey",
                             "main.hideWifiSignal", "main.enableScreenSaver", "main.loadedIcon 0",
                             "main.closeDashBoardByError", "window.closeTip", "calls.didStop"})
        EXPECT_TRUE(c.log.contains(step)) << step;
}

TEST(MainControllerLoopback, APhoneSilentAfterAuthenticationEndsTheRunWithTheTimeOut)
{
    MainChannelPhoneOptions options = phoneOptions();
    options.misbehaviour = MainChannelMisbehaviour::SilentAfterAuthentication;
    Connection c(options);
    // Half a second is well below the 5 seconds ended() waits, so the controller's own timeout
    // comes first. It is set before the start so that it holds for the whole run.
    c.setChildSetUpTimeout(0.5);
    c.start();
    ASSERT_TRUE(c.ended());
    EXPECT_TRUE(c.phone->session()->isAuthenticated());
    EXPECT_TRUE(c.controller->isAuthComplete());
    EXPECT_TRUE(c.connectedNotes().empty());
    const ErrorPtr error = errorOf(c.disconnectedNotes()[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ZROperatorErrorDomain);
    // Code 0 in this domain is the timeout. The same domain with code 1 is what a run ends with
    // when its main channel stops by itself, as in the next test's table.
    EXPECT_EQ(error->code, 0);
    EXPECT_EQ(error->description, "The operation was timed out.");
    EXPECT_TRUE(c.log.contains("main.closeDashBoardByError")) << "back to the first-launch view";
}

TEST(MainControllerLoopback, AFailingChildThatMustNotFailEndsTheRunWithItsError)
{
    struct Case {
        const char* name;
        // Provokes the failure on a connected run. A null result means the controller side makes
        // the error, so only its domain and code can be compared.
        std::function<ErrorPtr(Connection&)> fail; // the error the run must end with, when known
        QString domain;
        long code;
    };
    const Case cases[] = {
        {"the mirroring controller fails while sharing runs",
         [](Connection& c) {
             c.controller->setMainState(VeloquinMainStateMirroring);
             // A fatal ASSERT would not compile here, because it returns without a value and this
             // lambda has to return an error.
             EXPECT_TRUE(vqtest::spinUntil([&] { return c.modes.mirroring.size() == 1; }));
             auto error = platform::makeError("PSSControllerErrorDomain", 7, "mirroring broke");
             c.modes.mirroring[0]->fail(error);
             return error;
         },
         "PSSControllerErrorDomain", 7},
        {"the sharing controller fails",
         [](Connection& c) {
             auto error = platform::makeError("KMSControllerErrorDomain", 3);
             c.modes.sharing[0]->fail(error);
             return error;
         },
         "KMSControllerErrorDomain", 3},
        {"the phone closes the main channel",
         [](Connection& c) {
             c.phone->disconnectClient();
             return ErrorPtr();
         },
         MCCommunicatorDisconnectErrorDomain, 0},
        {"the main channel ends by itself",
         [](Connection& c) {
             // The channel is stopped without any error, yet the run must still end with one,
             // because it cannot go on without its main channel.
             c.controller->mcCommunicator()->stop();
             return ErrorPtr();
         },
         ZROperatorErrorDomain, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a controller and a phone of its own, so no failure carries over into the
        // next one. A failed ASSERT below leaves the whole test, and the cases after it are not
        // run.
        Connection c;
        c.start();
        ASSERT_TRUE(c.connected());
        const ErrorPtr thrown = k.fail(c);
        ASSERT_TRUE(c.ended());
        const ErrorPtr error = errorOf(c.disconnectedNotes()[0]);
        ASSERT_TRUE(error);
        if (thrown) {
            EXPECT_EQ(error.get(), thrown.get()) << "the very error object";
        }
        EXPECT_EQ(error->domain, k.domain);
        EXPECT_EQ(error->code, k.code);
        EXPECT_EQ(c.controller->mainState(), VeloquinMainStateIdle);
    }
}

TEST(MainControllerLoopback, ChildrenThatMayStopLeaveTheRunGoing)
{
    Connection c;
    c.start();
    ASSERT_TRUE(c.connected());
    PasteboardManager::sharedInstance()->stop();
    c.hidListener->stop();
    // Nothing is expected to happen, so there is no condition to wait for. The short spin gives a
    // wrongly ended run the time to show itself.
    vqtest::spinFor(50);
    EXPECT_EQ(c.controller->state(), ZROperatorStateStarted);
    EXPECT_TRUE(c.disconnectedNotes().empty());
}

TEST(MainControllerLoopback, AModeEnabledTwiceReplacesTheEarlierController)
{
    Connection c;
    c.start();
    ASSERT_TRUE(c.connected());
    c.controller->setMainState(VeloquinMainStateMirroring);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.modes.mirroring.size() == 1; }));

    // Sharing was already enabled while connecting, so this answer makes the second sharing
    // controller, at index 1. Index 0 stays the earlier one in the checks below.
    c.phoneEnables("ChangeKMSState");
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.modes.sharing.size() == 2; }));
    c.phoneEnables("ChangePSSState");
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.modes.mirroring.size() == 2; }));
    ASSERT_TRUE(vqtest::spinUntil([&] {
        return c.modes.sharing[1]->state() == ZROperatorStateStarted
            && c.modes.mirroring[1]->state() == ZROperatorStateStarted;
    }));
    // The earlier ones were stopped without error, so the run goes on.
    EXPECT_EQ(c.modes.sharing[0]->state(), ZROperatorStateStopped);
    EXPECT_EQ(c.modes.mirroring[0]->state(), ZROperatorStateStopped);
    EXPECT_EQ(c.controller->kmsController(), c.modes.sharing[1]);
    EXPECT_EQ(c.controller->pssController(), c.modes.mirroring[1]);
    EXPECT_EQ(c.controller->state(), ZROperatorStateStarted);
    EXPECT_TRUE(c.disconnectedNotes().empty());
    // Sharing started outside multi-window state orders the mirroring window out.
    EXPECT_TRUE(c.log.contains("pss.outPSSWindow"));
    EXPECT_TRUE(c.controller->canSwitchMode());
}

TEST(MainControllerLoopback, MirroringThePhoneAskedForIsNotRequestedAgainWhenSelected)
{
    Connection c;
    c.start();
    ASSERT_TRUE(c.connected());
    // Here the phone asks for mirroring by itself. The controller sends one "ChangePSSState" in
    // return, and selecting mirroring afterwards must not add a second.
    c.phone->sendEnvelope({{"TYPE", "REQ"}, {"MSG", "SetPSSMode"}, {"PARAM", "On"}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.modes.mirroring.size() == 1; }));

    // The main window selects the start mode a moment after the dashboard shows.
    c.controller->setMainState(VeloquinMainStateMirroring);
    vqtest::spinFor(100);
    EXPECT_EQ(c.receivedNamed("ChangePSSState").size(), 1u) << c.receivedNames().join(u' ').toStdString();
    EXPECT_EQ(c.modes.mirroring.size(), 1u);
    EXPECT_EQ(c.modes.mirroring[0]->state(), ZROperatorStateStarted);
    EXPECT_TRUE(c.log.contains("window.visible 1")) << c.log.join(u'\n').toStdString();
}

TEST(MainControllerLoopback, WithOnlyTheDashboardTheRunStaysSettingUpAndStillEndsGracefully)
{
    Connection c;
    // The sharing controller is made but does not get to the started state, so the run stays
    // setting up. connected() would wait for a started run in vain, which is why the test waits
    // for the sharing controller instead.
    c.modes.startAtOnce = false;
    c.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.modes.sharing.size() == 1; }));
    EXPECT_EQ(c.controller->mainState(), VeloquinMainStateDashboard);
    EXPECT_EQ(c.controller->state(), ZROperatorStateSettingUp);
    c.controller->gracefullyStopWithTimeout(3.0);
    ASSERT_TRUE(c.ended());
    // A null error shows that an end asked for during set-up counts as graceful and not as a
    // failed connection.
    EXPECT_FALSE(errorOf(c.disconnectedNotes()[0]));
    // The phone reads on its own; the finish request is the last it gets.
    EXPECT_TRUE(vqtest::spinUntil([&] { return c.receivedNames().value(c.receivedNames().size() - 1) == "FinishApp"; }))
        << c.receivedNames().join(u' ').toStdString();
}

TEST(MainControllerLoopback, DashboardLaunchesMoveToMirroringAndSendOneRequest)
{
    Connection c;
    c.start();
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(c.controller->mainState(), VeloquinMainStateDashboard);

    // An app: mirroring first, then the launch request.
    c.controller->launchAppWithPackageName({{"TYPE", "12"}, {"PACKAGENAME", "com.x"}, {"IDENTIFIER", "com.x.Main"}});
    EXPECT_EQ(c.controller->mainState(), VeloquinMainStateMirroring);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.receivedNames().contains("DEVICE_LAUNCH_APP_EVENT"); }));
    QStringList names = c.receivedNames();
    EXPECT_LT(names.indexOf("ChangePSSState"), names.indexOf("DEVICE_LAUNCH_APP_EVENT"));

    // A reply needs no screen.
    c.controller->setMainState(VeloquinMainStateDashboard);
    // With a reply text the same kind of request goes out, but the main state stays on the
    // dashboard. This makes the second launch event, and the counts below build on it.
    c.controller->launchAppWithPackageName({{"NOTITYPE", 19}, {"PACKAGENAME", "com.m"}, {"THREADKEY", "t"}, {"REPLYTEXT", "ok"}});
    EXPECT_EQ(c.controller->mainState(), VeloquinMainStateDashboard);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.receivedNamed("DEVICE_LAUNCH_APP_EVENT").size() == 2; }));

    // A notification record: one request.
    struct Record : vqtest::QuietNotificationRecord<> {
        int notiType() const override { return 1; }
        QString packageName() const override { return "com.sms"; }
        QString requestMessage() const override { return "102/&%sms/&%77"; }
    } record;
    c.controller->launchAppWithNotify(record);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.receivedNamed("DEVICE_LAUNCH_APP_EVENT").size() == 3; }));
    // The third event has already arrived. This wait is there to catch a fourth, which would mean
    // that one record was sent twice.
    vqtest::spinFor(50);
    EXPECT_EQ(c.receivedNamed("DEVICE_LAUNCH_APP_EVENT").size(), 3u);
    EXPECT_EQ(c.receivedNamed("DEVICE_LAUNCH_APP_EVENT").back().value("PARAM").toMap().value("NotiInfo"),
              "102/&%sms/&%77");
    EXPECT_EQ(c.controller->mainState(), VeloquinMainStateMirroring);

    // The shared video goes its own way.
    c.controller->launchAppWithPackageName({{"PACKAGENAME", "android.veloquin.noti.VIDEO"}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.receivedNames().contains("VideoDashboardRequest"); }));
    // Still three launch events: this package name leads to "VideoDashboardRequest" instead of an
    // ordinary launch, not in addition to one.
    EXPECT_EQ(c.receivedNamed("DEVICE_LAUNCH_APP_EVENT").size(), 3u);
}

TEST(MainControllerLoopback, AStartModeStoredForThePhoneIsItsDesiredMode)
{
    Connection c;
    // Saved after the Connection was built, since its constructor clears stored defaults, and
    // before the start, where the mode is looked up. Without a stored mode the same phone ends up
    // with PSS, as the first test shows.
    UserDefaultUtil::sharedInstance().saveSharingOption(
        {{"VQDeviceUserFrendlyDisplayName", kPhoneName}, {"VQDeviceStartMode", "KMS"}});
    c.start();
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.controller->desiredMode(), "KMS");
    EXPECT_EQ(c.connectedNotes()[0].userInfo.value("MenuBarConnectionModeKey"), "MenuBarConnectionModeKMS");
}

TEST(MainControllerLoopback, ASecondStartDuringARunChangesNothing)
{
    Connection c;
    c.start();
    ASSERT_TRUE(c.connected());
    auto other = std::make_shared<ConnectionInfo>();
    other->setConnectionType(VeloquinConnectionTypeWifi);
    other->setPeerIpAddress("127.0.0.2");
    // The second info differs in its address, so if it were taken over, the pointer comparison
    // below would show it.
    c.controller->startWithConnectionInfo(other);
    EXPECT_EQ(c.controller->connectionInfo(), c.info);
    c.controller->stop();
    ASSERT_TRUE(c.ended());
    EXPECT_EQ(c.disconnectedNotes()[0].userInfo.value("MenuBarDeviceNameKey"), kPhoneName);

    // The controller starts again for the next connection.
    c.notes.posted.clear();
    // The recorded notes had to be cleared first: connected() wants exactly one connected note and
    // treats any disconnected note as a failure.
    c.start();
    ASSERT_TRUE(c.connected());
}

// A mode selected after a connection ended (a late call of a window) does not
// count as mirroring asked of the next phone.
TEST(MainControllerLoopback, ALateMirroringSelectionIsNotCarriedToTheNextConnection)
{
    Connection c;
    c.start();
    ASSERT_TRUE(c.connected());
    c.controller->stop();
    ASSERT_TRUE(c.ended());
    // No run is active here, so nothing can be sent. The selection must not be remembered as a
    // request already made.
    c.controller->setMainState(VeloquinMainStateMirroring);

    c.notes.posted.clear();
    c.start();
    ASSERT_TRUE(c.connected());
    c.controller->setMainState(VeloquinMainStateMirroring);
    // Had the late selection been remembered, the controller would take mirroring as already asked
    // for, send nothing, and let this wait run out.
    EXPECT_TRUE(vqtest::spinUntil([&] { return c.receivedNamed("ChangePSSState").size() == 1; }));
}

// The end of a Wi-Fi connection does not wait on the main thread for the
// quality probe's ping that is out; the probe reports nothing after it.
TEST(MainControllerLoopback, TheEndDoesNotWaitForAQualityPingThatIsOut)
{
    Connection c;
    std::mutex mutex;
    std::condition_variable wake;
    bool pingOut = false;
    bool released = false;
    std::atomic<bool> pingReturned{false};
    std::atomic<int> pings{0};
    c.controller->wifiQualityProbe().setTiming({1, std::chrono::milliseconds(0)});
    // Stands in for a slow ping and runs away from the main thread. It reports that it is out,
    // then blocks until released; waiting on the condition gives up the mutex, so the test can
    // take it meanwhile. It uses the locals above by reference, so they must outlive the probe.
    c.controller->wifiQualityProbe().setPinger([&](const QString&) {
        std::unique_lock lock(mutex);
        pingOut = true;
        wake.notify_all();
        // Long enough that a stop waiting for it shows; bounded so the test ends either way.
        wake.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        ++pings;
        pingReturned = true;
        return false;
    });
    c.start();
    ASSERT_TRUE(c.connected());
    c.controller->getPacketLostWithPeer(QStringLiteral("127.0.0.1"));
    {
        std::unique_lock lock(mutex);
        // The flag is checked as well as the wake-up, so a ping that went out before this wait
        // began is not missed.
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(10), [&] { return pingOut; }));
    }

    c.controller->stop();
    EXPECT_FALSE(pingReturned) << "the stop waited for the ping";
    ASSERT_TRUE(c.ended());
    // Taken while the ping is still blocked. Comparing the same values after its return shows
    // whether the late result was still reported.
    const int quality = c.controller->wifiSignalQuality();
    const int cycles = c.controller->wifiQualityProbe().completedCycles();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    // The stop did not wait for the ping, so the test has to do it here, before it reads the
    // results and before the locals used by the pinger go out of scope.
    c.controller->wifiQualityProbe().waitForStoppedProbes();
    EXPECT_TRUE(pingReturned);
    EXPECT_EQ(pings, 1) << "no ping after the stop";
    EXPECT_EQ(c.controller->wifiSignalQuality(), quality);
    EXPECT_EQ(c.controller->wifiQualityProbe().completedCycles(), cycles);
    // The late ping returned false, and even that must not show up as a lost packet once the probe
    // is stopped.
    EXPECT_EQ(c.controller->wifiQualityProbe().packgetlost(), 0);
}

TEST(MainControllerLoopback, OverUSBOneRunOpensAndClosesTheDeviceOnce)
{
    // The library double answers port 40000 + handle for a forward: the phone
    // listens where the main channel's forward will point.
    Connection c;
    // The system picks the port, and it may lie at or below 40000, which would leave no positive
    // handle. A new phone is tried up to 50 times until the port fits.
    for (int attempt = 0; attempt < 50 && c.phone->port() <= 40000; ++attempt) {
        c.phone = std::make_unique<MainChannelPhoneServer>(phoneOptions());
        ASSERT_TRUE(c.phone->listen());
    }
    ASSERT_GT(c.phone->port(), 40000);
    // For a phone listening on port 40123 the next handle becomes 123, and the library double then
    // answers the forward with 40000 + 123, the phone's own port.
    fakeconnlib::state().nextConnectionHandle = c.phone->port() - 40000;
    const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo("SUID-1", "PHONESIM-P1", "PHONESIM0001", "14100000");
    const USBDevice::Ptr device = USBDevice::initWithDeviceInfo(&record);
    c.info->setConnectionType(VeloquinConnectionTypeUSB);
    c.info->setPeerIpAddress(QString());
    c.info->setUsbDevice(device);
    // The controller now gets the regular main channel port instead of the phone's real one, so
    // the phone can be reached only through the forward.
    c.setChannel(MCCommunicator::MainChannelPort);
    const long long usbBefore = countOf(CRMLogController::sharedInstance().connections(), CRMModeTypeUSB);

    c.start();
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(fakeconnlib::state().deviceOpenSuids.size(), 1u);
    // Going through constData() reads the text up to the first zero byte, so padding after the id
    // would not spoil the comparison.
    EXPECT_EQ(QString::fromLatin1(fakeconnlib::state().deviceOpenSuids[0].constData()), "SUID-1");
    EXPECT_TRUE(fakeconnlib::state().deviceCloseCalls.empty());
    // Read while the device is open, so that the close call at the end can be matched to this very
    // handle.
    const long handle = device->deviceHandle();
    EXPECT_GT(handle, 0);
    EXPECT_EQ(c.connectedNotes()[0].userInfo.value("MenuBarConnectionMethodKey"), "MenuBarConnectionMethodUSB");
    EXPECT_EQ(countOf(CRMLogController::sharedInstance().connections(), CRMModeTypeUSB), usbBefore + 1);

    // Ended by the phone: the device and its forwards are closed all the same.
    c.phone->disconnectClient();
    ASSERT_TRUE(c.ended());
    // Closing happens on another thread and may still be under way when the run has ended. Its
    // queue has to be empty before the close calls are counted.
    ASSERT_TRUE(vqtest::workerDrained()) << "closed on the library's worker";
    EXPECT_EQ(fakeconnlib::state().deviceOpenSuids.size(), 1u);
    // Comparing the whole list checks two things at once: the device was closed exactly once, and
    // with the handle it was opened with.
    EXPECT_EQ(fakeconnlib::state().deviceCloseCalls, std::vector<long>{handle});
    EXPECT_TRUE(device->openedConnections().empty());
    EXPECT_FALSE(fakeconnlib::state().connectionCloseCalls.empty());
    // The library double's state is shared by the whole process, so the handle and the recorded
    // calls are cleared for whatever test runs next.
    fakeconnlib::reset();
}

} // namespace
