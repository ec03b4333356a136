// The IDC communicator against the simulated phone on 127.0.0.1: the connect
// request and the outgoing list, the send table, the alive check, the dispatch
// of what the phone sends, and the stops.
#include "SessionFixture.h"
#include "UrlRecorder.h"

#include "ControllerDoubles.h"

#include "IDC/IDCFileInfo.h"
#include "IDC/IDCMessage.h"
#include "IDC/IDCScreenMessages.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "common/LocalExtensions.h"
#include "common/ZRSystemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using psstest::PhoneSide;
using platform::ErrorPtr;

namespace {

// The communicator's delegate calls as short lines, and its end as a parent hears it.
struct Recorder : IDCCommunicatorDelegate, ZROperatorParent {
    QStringList log;
    QList<QList<std::shared_ptr<IDCFileInfo>>> fileLists;
    bool stopped = false;
    ErrorPtr error;

    void idcDidEnableScreenShareWithResult(IDCCommunicator*, const QString& result, const QString& status) override
    {
        log << "enable " + result + " " + status;
    }
    void idcDidChangePSSState(IDCCommunicator*, const QString& state) override { log << "state " + state; }
    void idcDidReceiveClipboardText(IDCCommunicator*, const QString& text) override { log << "clipboard " + text; }
    void idcDidReceiveMediaShare(IDCCommunicator*, const std::shared_ptr<IDCFileInfo>& info) override
    {
        log << "media " + info->httpUrl();
    }
    void idcDidReceivefileTransferCountMessage(IDCCommunicator*, const QString& count) override
    {
        log << "count " + count;
    }
    void idcDidReceiveFileListShareWithFileInfos(IDCCommunicator*, const QList<std::shared_ptr<IDCFileInfo>>& infos) override
    {
        fileLists << infos;
    }
    void childOperatorDidStopWithError(ZROperator*, const ErrorPtr& e) override
    {
        stopped = true;
        error = e;
    }
};

// The window and popup calls of the dispatch, on top of the controller tests' recorder.
struct WindowRecorder : controllertest::RecordingServices {
    explicit WindowRecorder(QStringList& log) : RecordingServices(log), m_log(log) {}
    void didShowTipFileTranfer() override { m_log << "window.tip"; }
    void closeSkinWindow() override { m_log << "window.closeSkin"; }
    void setSourceWorkingViewState(int state) override { m_log << QStringLiteral("window.sourceWorkingView %1").arg(state); }
    void showCloseWhenChangeResolutionPopUp() override { m_log << "main.resolutionPopup"; }

private:
    QStringList& m_log;
};

struct Channel : PhoneSide {
    Recorder delegate;
    QStringList windowLog;
    WindowRecorder window{windowLog};
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    std::shared_ptr<IDCCommunicator> communicator;

    explicit Channel(const std::function<void(IDCCommunicatorSettings&)>& adjust = {})
    {
        IDCCommunicatorSettings s = settings();
        if (adjust)
            adjust(s);
        IDCCommunicatorServices services;
        services.connectionController = controller.get();
        services.mirroringWindow = &window;
        services.mainWindow = &window;
        communicator = std::make_shared<IDCCommunicator>(info, session.crypto, services, s);
        communicator->setDelegate(&delegate);
        communicator->setParentOperator(&delegate);
        // The channel carries enciphered messages only, so its tests run on an authenticated session.
        authenticate();
    }
    ~Channel()
    {
        communicator->stop();
        vqtest::spinFor(10);
    }

    void start() { communicator->start(); }
    bool started()
    {
        return vqtest::spinUntil([this] { return communicator->state() == ZROperatorStateStarted || delegate.stopped; })
            && communicator->state() == ZROperatorStateStarted;
    }
    bool phoneReceived(int count)
    {
        return vqtest::spinUntil([&] { return int(phone.received().size()) >= count; });
    }
};

std::shared_ptr<IDCMessage> message(const char* sub, const QString& type = IDCCommandTypeEvent)
{
    auto m = std::make_shared<IDCMessage>();
    m->setMainCommand(QStringLiteral("TEST"));
    m->setSubCommand(QString::fromLatin1(sub));
    m->setCommandType(type);
    m->setParameter(QStringLiteral("p"));
    return m;
}

TEST(IDCCommunicator, PostsBeforeTheConnectAnswerLeaveAfterItInOrder)
{
    Channel c;
    c.phone.holdConnectAnswers(true);
    c.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.phone.connectRequests().size() == 1; }));
    c.communicator->postMessage(message("FIRST"));
    c.communicator->postMessage(message("SECOND", IDCCommandTypeRequest));
    c.communicator->postMessage(message("THIRD"));
    vqtest::spinFor(20);
    EXPECT_EQ(c.communicator->outgoingCount(), 3u) << "nothing leaves while setting up";
    EXPECT_TRUE(c.phone.received().empty());
    c.phone.releaseConnectAnswers();
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.phoneReceived(3));
    EXPECT_EQ(c.received(), (QStringList{"FIRST p", "SECOND p", "THIRD p"}));

    // The connect request: our port, our address in the MAC field, PC over Wi-Fi, our host name.
    ASSERT_EQ(c.phone.connectRequests().size(), 1u);
    const auto& request = c.phone.connectRequests()[0].message;
    EXPECT_EQ(request.subCommand, "VELOQUIN_CONN");
    EXPECT_EQ(request.parameter.split(QStringLiteral("/&%")),
              (QStringList{QString::number(c.phone.computerServerPort()), "", "127.0.0.1", "false", "0x0", "PC",
                           "WIRELESS", ZRSystemInfo::hostName()}));
    EXPECT_TRUE(c.phone.connectRequests()[0].wasEnciphered);
    EXPECT_EQ(c.communicator->postingPort(), c.phone.serverPort());
    EXPECT_EQ(c.communicator->resolution(), QSizeF(1080, 2220));
}

TEST(IDCCommunicator, TheScreenShareRequestAsksForTheChosenSize)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    struct Case {
        QVariant slider;
        bool usb;
        QString height;
        QString width;
    };
    const std::vector<Case> cases = {
        {QVariant(), false, "960", "540"}, {1, false, "960", "540"},  {2, false, "1280", "720"},
        {3, false, "1920", "1080"},        {4, false, QString(), QString()}, {1, true, "1920", "1080"},
        {4, true, "1920", "1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider.toString().toStdString() + (c.usb ? " USB" : " Wi-Fi"));
        if (c.slider.isValid())
            defaults.setObject(QStringLiteral("PositionSlider"), c.slider);
        else
            defaults.removeObject(QStringLiteral("PositionSlider"));
        const auto [height, width] = IDCCommunicator::screenShareDisplaySize(c.usb);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(width, c.width);
    }

    // On the wire with "PositionSlider" 4: the size's two places stay empty.
    defaults.setObject(QStringLiteral("PositionSlider"), 4);
    Channel c;
    c.start();
    ASSERT_TRUE(c.started());
    c.communicator->sendScreenShareMessage();
    ASSERT_TRUE(c.phoneReceived(1));
    EXPECT_EQ(c.received(), (QStringList{"ENABLE_SCR_SHR 0/&%1/&%/&%"}));
    defaults.removeObject(QStringLiteral("PositionSlider"));
}

TEST(IDCCommunicator, SendOperationsWriteTheirMessages)
{
    Channel c;
    c.start();
    ASSERT_TRUE(c.started());
    auto* idc = c.communicator.get();
    idc->checkDeviceSupportTransferFolder();
    idc->checkSupportCallForward();
    idc->deviceScreenOn();
    idc->requestActionShowHideQuickPanel();
    idc->sendLockKeyStateMessageWithNumLock("0", "0", "0");
    idc->sendRemoveBlackScreenRequest("true");
    idc->sendIDCToOpenApp("Call App");
    idc->sendIDCToOpenApp("Calendar");
    idc->sendFileShareFinishMessageWithInfo("1");
    idc->postRequestUrl();
    ASSERT_TRUE(c.phoneReceived(11));
    EXPECT_EQ(c.received(), (QStringList{"FOLDER_TRANSFER PC_PHONE_FT_SUPPORTTED",
                                         "DEVICE_CALL_EVENT ACTION/&%CALLFORWARD_CHECK/&%REQ", "SINK_STATE_CHANGE 5",
                                         "KEY_DOWN 143", "KEY_UP 143", "LOCK_KEY_STATE 0/&%0/&%0",
                                         "REMOVE_BLACKSCREEN_REQUEST true", "DEVICE_VESPRIN_EVENT 2",
                                         "DEVICE_VESPRIN_EVENT (null)", "FILE_SHR_FINISH 1", "URL_REQUEST "}));
    EXPECT_EQ(c.phone.received()[8].message.length, "00") << "an absent parameter";
}

TEST(IDCCommunicator, KeysFollowTheKeySwitchAndMouseButtonsTheirMap)
{
    // The map is stored under the localized texts of the two settings.
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString rightKey = localizedString(QStringLiteral("NAS_SETTING_RIGHT_MOUSE"));
    const QString middleKey = localizedString(QStringLiteral("NAS_SETTING_MOUSE_WHEEL"));
    defaults.setInteger(rightKey, 158);
    defaults.setInteger(middleKey, 172);
    Channel c;
    c.start();
    ASSERT_TRUE(c.started());
    c.communicator->sendKeyDown(30);
    ASSERT_TRUE(c.phoneReceived(1));
    c.communicator->setIsEnableKeyEvent(false);
    c.communicator->sendKeyDown(31);
    c.communicator->setIsEnableKeyEvent(true);
    c.communicator->sendMouseRightButtonDown();
    ASSERT_TRUE(c.phoneReceived(2));
    c.communicator->sendMouseMiddleButtonUp();
    ASSERT_TRUE(c.phoneReceived(3));
    vqtest::spinFor(50);
    EXPECT_EQ(c.received(), (QStringList{"KEY_DOWN 30", "KEY_DOWN 158", "KEY_UP 172"}));
    defaults.removeObject(rightKey);
    defaults.removeObject(middleKey);
}

TEST(IDCCommunicator, TheAliveCheckJumpsTheQueueInTheClear)
{
    Channel c([](IDCCommunicatorSettings& s) {
        s.aliveCheckTicks = 5;
        s.aliveCheckTick = std::chrono::milliseconds(100);
    });
    c.start();
    ASSERT_TRUE(c.started());
    // A silent phone holds the request until its time-out; the alive check waits ahead of the event.
    c.phone.setBehaviour(phonesim::IDCPhoneBehaviour::Silent);
    c.communicator->postMessage(message("HELD", IDCCommandTypeRequest));
    ASSERT_TRUE(c.phoneReceived(1));
    c.communicator->postMessage(message("QUEUED"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.communicator->outgoingCount() == 2; }));
    c.phone.setBehaviour(phonesim::IDCPhoneBehaviour::Answer);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.received().contains("QUEUED p"); }, 8000))
        << "the held request ends with the exchange's time-out";
    const QStringList lines = c.received();
    const qsizetype queued = lines.indexOf("QUEUED p");
    ASSERT_GE(queued, 2);
    EXPECT_EQ(lines.first(), "HELD p");
    for (qsizetype i = 1; i < queued; ++i)
        EXPECT_EQ(lines[i], "ALIVE_CHECK null") << "only alive checks go ahead of the waiting event";
    for (const auto& record : c.phone.received())
        EXPECT_EQ(record.wasEnciphered, record.message.mainCommand != QLatin1String("ALIVE")) << record.message.subCommand.toStdString();
    EXPECT_EQ(c.communicator->state(), ZROperatorStateStarted) << "unanswered requests do not end the channel";
}

// The stop wakes the alive check's thread instead of waiting out its tick on
// the main thread.
TEST(IDCCommunicator, AStopDoesNotWaitOutTheAliveChecksTick)
{
    const auto tick = std::chrono::seconds(20);
    Channel c([&](IDCCommunicatorSettings& s) {
        s.aliveCheckTicks = 1;
        s.aliveCheckTick = tick;
    });
    c.start();
    ASSERT_TRUE(c.started());
    QElapsedTimer clock;
    clock.start();
    c.communicator->stop();
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(tick).count() / 2);
    EXPECT_EQ(c.communicator->state(), ZROperatorStateStopped);
}

TEST(IDCCommunicator, ALongFileListInThreeMessagesArrivesOnce)
{
    Channel c;
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("PreferenceSettingsCapturedImagePath"),
                                                             QStringLiteral("/tmp/captures"));
    std::vector<platform::Notification> destinations;
    platform::NotificationCenter::defaultCenter().addObserver(
        &destinations, PSSSessionNotification::DropDestinationDecided,
        [&](const platform::Notification& n) { destinations.push_back(n); });
    c.start();
    ASSERT_TRUE(c.started());

    QStringList descriptions;
    for (int i = 0; i < 250; ++i) {
        descriptions << phonesim::IDCPhoneMirroring::fileDescription(
            QStringLiteral("127.0.0.1:6006"), QStringLiteral("DCIM/Trip/f%1.jpg").arg(i), QStringLiteral("f%1.jpg").arg(i), i);
    }
    c.mirroring.sendSplitFileList(descriptions, 100, QStringLiteral("Trip"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.mirroring.sentMessages() == 4; }, 8000));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !c.delegate.fileLists.isEmpty(); }));
    vqtest::spinFor(50);
    ASSERT_EQ(c.delegate.fileLists.size(), 1);
    ASSERT_EQ(c.delegate.fileLists[0].size(), 250);
    EXPECT_EQ(c.delegate.fileLists[0][249]->fileName(), "f249.jpg");
    EXPECT_EQ(c.delegate.log, (QStringList{"count 250"}));
    EXPECT_EQ(c.communicator->numberFiles(), 250);
    ASSERT_EQ(destinations.size(), 1u) << "the phone's own browser sent it: to the capture folder";
    EXPECT_EQ(destinations[0].userInfo.value(PSSSessionNotification::DropDestinationKey), "file:///tmp/captures");
    platform::NotificationCenter::defaultCenter().removeObserver(&destinations);
}

TEST(IDCCommunicator, SharedAddressesOpenOnlyOnTheWeb)
{
    Channel c;
    vqtest::UrlRecorder urls;
    c.start();
    ASSERT_TRUE(c.started());
    for (const char* address : {"https://mobile.example.com/news", "https://mobileexample.com/", "no url",
                                "file:///etc/passwd", "javascript:alert(1)", "http://m.shop.example.org/cart"})
        c.mirroring.sendUrlShare(QString::fromLatin1(address));
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.mirroring.sentMessages() == 6; }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return urls.opened().size() == 3; }));
    vqtest::spinFor(50);
    // "no url" becomes "http://about:blank", which is no valid address and stays unopened.
    EXPECT_EQ(urls.opened(), (QStringList{"https://example.com/news", "https://mobileexample.com/", "http://shop.example.org/cart"}));
}

TEST(IDCCommunicator, ThePhonesMessagesReachTheDelegateAndTheWindow)
{
    Channel c;
    std::vector<platform::Notification> sourceWorking;
    platform::NotificationCenter::defaultCenter().addObserver(
        &sourceWorking, PSSSessionNotification::ChangeToSourceWorking,
        [&](const platform::Notification& n) { sourceWorking.push_back(n); });
    c.start();
    ASSERT_TRUE(c.started());
    c.mirroring.sendEnableAnswer(phonesim::IDCPhoneMirroring::Connected);
    c.mirroring.sendClipboard(QStringLiteral("copied /&% text"));
    c.mirroring.sendSourceState(5);
    c.mirroring.sendMediaShare(QStringLiteral("video/mp4http://127.0.0.1:6006/Movies/a.mp4?ttl=a&fn=a.mp4&size=9"));
    c.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("FOLDER_TRANSFER"), QStringLiteral("1"));
    // The permission overlay turns a source state into the window's notice.
    c.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("SETTING_OVERLAY_NOTICE"), QStringLiteral("SHOW_PERMI"));
    c.mirroring.sendSourceState(3);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.mirroring.sentMessages() == 7; }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !sourceWorking.empty(); }));
    EXPECT_EQ(c.delegate.log,
              (QStringList{"enable ScreenShareEnabledWfdRequestComplete ScreenShareEnabledStatusConnected",
                           "clipboard copied /&% text", "state IDCPSSStateSrcWork",
                           "media http://127.0.0.1:6006/Movies/a.mp4"}));
    EXPECT_TRUE(c.communicator->isDeviceSupportTransferFolder());
    EXPECT_EQ(c.controller->isPermission(), 1);
    EXPECT_EQ(sourceWorking[0].userInfo, (QVariantMap{{"SOURCE_STATE", "8"}}));
    platform::NotificationCenter::defaultCenter().removeObserver(&sourceWorking);
}

// A phone opening connection after connection and writing nothing on them is
// served a bounded number at a time: the rest wait to be taken, and a message
// behind them arrives once the silent ones have timed out.
TEST(IDCCommunicator, SilentConnectionsOfThePhoneAreTakenABoundedNumberAtATime)
{
    Channel c([](IDCCommunicatorSettings& s) { s.exchangeTimeout = std::chrono::milliseconds(300); });
    c.start();
    ASSERT_TRUE(c.started());
    const size_t others = c.communicator->childOperators().size();
    const int silent = 3 * int(IDCCommunicator::MostReceivers);
    for (int i = 0; i < silent; ++i)
        c.phone.send("unsent", phonesim::IDCPhoneBehaviour::Silent);
    c.mirroring.sendClipboard(QStringLiteral("after the silent ones"));
    size_t most = 0;
    const bool arrived = vqtest::spinUntil([&] {
        most = std::max(most, c.communicator->childOperators().size() - others);
        return c.delegate.log.contains(QStringLiteral("clipboard after the silent ones"));
    }, 20000);
    EXPECT_LE(most, IDCCommunicator::MostReceivers) << "connections served at once";
    EXPECT_TRUE(arrived) << "the message behind " << silent << " silent connections was lost";
}

TEST(IDCCommunicator, NoticesReachTheWindow)
{
    Channel c;
    c.start();
    ASSERT_TRUE(c.started());
    c.window.windowState = 3;
    c.mirroring.sendMessage(QStringLiteral("SKIN_ACT"), QStringLiteral("CHANGE_RESOLUTION"), QStringLiteral("null"));
    c.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("FILE_SHARE_NOTICE"), QString());
    c.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("SETTING_OVERLAY_NOTICE"), QStringLiteral("HIDE_PERMI"));
    c.mirroring.sendMessage(QStringLiteral("SKIN_ACT"), QStringLiteral("CHANGE_RESOLUTION"), QStringLiteral("1080x1920"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.windowLog.size() == 4; }));
    EXPECT_EQ(c.windowLog, (QStringList{"window.tip", "window.sourceWorkingView 0", "window.closeSkin", "main.resolutionPopup"}));
    EXPECT_EQ(c.controller->isPermission(), 0);
}

TEST(IDCCommunicator, TheFirstScreenCaptureIsReportedOnce)
{
    Channel c;
    c.start();
    ASSERT_TRUE(c.started());
    platform::NotificationCenter::defaultCenter().post(PSSSessionNotification::ScreenCaptureEnd);
    platform::NotificationCenter::defaultCenter().post(PSSSessionNotification::ScreenCaptureEnd);
    ASSERT_TRUE(c.phoneReceived(1));
    vqtest::spinFor(100);
    EXPECT_EQ(c.received(), (QStringList{"DEVICE_SERVEY_LOG_EVENT VQ08/&%none"}));
}

TEST(IDCCommunicator, AGracefulStopSaysGoodbyeAndEndsWithoutAnError)
{
    Channel c;
    c.start();
    ASSERT_TRUE(c.started());
    c.communicator->postMessage(message("DROPPED"));
    c.phone.setBehaviour(phonesim::IDCPhoneBehaviour::Silent); // the dropped message would wait for nothing
    c.communicator->gracefullyStopWithTimeout(5.0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.delegate.stopped; }));
    EXPECT_FALSE(c.delegate.error);
    EXPECT_EQ(c.communicator->state(), ZROperatorStateStopped);
    const QStringList lines = c.received();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{"SINK_STATE_CHANGE 5", "VELOQUIN_DISCONN " + psstest::kOurMacAddress + "/&%BY_PSS/&%"
                                                      + ZRSystemInfo::hostName()}));
}

TEST(IDCCommunicator, AConnectRequestNobodyTakesEndsTheChannelWithItsError)
{
    Channel c([](IDCCommunicatorSettings& s) {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        s.ports.idcConnectRequest = closed.serverPort(); // nobody listens there once closed
    });
    c.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.delegate.stopped; }));
    ASSERT_TRUE(c.delegate.error);
    EXPECT_EQ(c.delegate.error->domain, IDCSocketErrorDomain);
}

} // namespace
