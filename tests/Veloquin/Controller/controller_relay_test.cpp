// The connection controller's notification relay, favourites and services on
// a connection to the simulated phone over 127.0.0.1, with recorded
// notification records, bubble and dashboard.
#include "ControllerServiceDefaults.h"
#include "ControllerDoubles.h"
#include "DiskFaults.h"
#include "MainChannelPhoneServer.h"

#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCAppMessages.h"
#include "Veloquin/Controller/CapturedImageFile.h"
#include "Veloquin/Controller/WifiQualityProbe.h"
#include "common/UserDefaultUtil.h"
#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"
#include "platform/WindowLevels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

using vqtest::spinFor;
using vqtest::spinUntil;

namespace {

const QString kSerial = QStringLiteral("PHONESIM0001");

struct RecordDouble : vqtest::QuietNotificationRecord<> {
    int type = 2;
    QString package = QStringLiteral("com.app");
    QList<QVariantMap> subs;
    int notiType() const override { return type; }
    QString packageName() const override { return package; }
    QString requestMessage() const override { return {}; }
    const QList<QVariantMap>& subNotifies() const override { return subs; }
    std::optional<QString> requestMessageWithTextAndIdentifier(const QString& text, const QString& id) const override
    {
        return QStringLiteral("reply|%1|%2").arg(text, id);
    }
};

// Records as a detail's first field names them: "gone" removes, anything else shows its package.
struct ManagerDouble : vqtest::QuietNotificationManagerServices<> {
    QStringList& log;
    std::shared_ptr<VQNotificationRecord> latest;
    QList<std::shared_ptr<VQNotificationRecord>> records;
    QVariantList blocked;
    explicit ManagerDouble(QStringList& l) : log(l) {}
    void handleReceivedMessage(const QVariantMap& detail) override
    {
        const QStringList fields = detail.value("DETAIL_MESSAGE").toString().split("/&%");
        log << "manager.handle " + fields.value(1);
        if (fields.value(3) == "gone") {
            latest.reset();
            return;
        }
        auto record = std::make_shared<RecordDouble>();
        record->package = fields.value(1);
        latest = record;
        records.prepend(record);
    }
    QList<std::shared_ptr<VQNotificationRecord>> notifyRecords() const override { return records; }
    std::shared_ptr<VQNotificationRecord> latestNotifyRecord() const override { return latest; }
    void clearLatestNotify() override { latest.reset(); }
    void removeNotificationRecord(const std::shared_ptr<VQNotificationRecord>& r) override
    {
        records.removeAll(r);
        log << "manager.remove";
    }
    void addBlockNotifyApp(const QVariantMap& e) override { blocked << e; }
    void removeBlockNotifyApp(const QVariantMap& e) override
    {
        blocked.removeAll(e);
        log << "manager.unblock " + e.value("APP_PACKAGE").toString();
    }
    const QVariantList& listBlockNotificationApps() const override { return blocked; }
    void loadListBlockNotificationApps(const QString& serial) override { log << "manager.loadBlocked " + serial; }
};

struct BubbleDouble : vqtest::QuietNotificationBubbleServices<> {
    QStringList& log;
    bool showing = false;
    bool clockPending = false;
    std::shared_ptr<VQNotificationRecord> shown;
    explicit BubbleDouble(QStringList& l) : log(l) {}
    bool isShowingWindow() const override { return showing; }
    void terminateBubblePopup() override { log << "bubble.terminate"; }
    void updateBubblePopupViewWitInfo(const std::shared_ptr<VQNotificationRecord>& r) override
    {
        log << "bubble.show " + r->packageName();
        shown = r;
        showing = true;
    }
    std::shared_ptr<VQNotificationRecord> notiInfo() const override { return shown; }
    bool isSendOpenClockApp() const override { return clockPending; }
    void setIsSendOpenClockApp(bool v) override { clockPending = v; }
    void sendLaunchClockApp() override { log << "bubble.launchClock"; }
};

struct Services : controllertest::RecordingServices {
    QStringList& log;
    std::shared_ptr<ManagerDouble> manager;
    std::shared_ptr<BubbleDouble> bubbleDouble;
    bool complete = false;
    QVariantList favourites;
    explicit Services(QStringList& l) : RecordingServices(l), log(l) {}
    std::shared_ptr<VQNotificationManagerServices> makeNotificationManager() override
    {
        return manager = std::make_shared<ManagerDouble>(log);
    }
    std::shared_ptr<VQNotificationBubbleServices> makeNotificationBubble() override
    {
        return bubbleDouble = std::make_shared<BubbleDouble>(log);
    }
    std::shared_ptr<VQNotificationRecord> makeLocalNotification(const VQLocalNotification& n) override
    {
        auto record = std::make_shared<RecordDouble>();
        record->type = n.notiType;
        record->package = n.packageName;
        return record;
    }
    void setIsAcceptCallInPC(bool v) override { log << QStringLiteral("calls.acceptOnDesktop %1").arg(v); }
    bool connectComplete() const override { return complete; }
    void dashboardSetNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& r) override
    {
        log << QStringLiteral("dashboard.notifies %1").arg(r.size());
    }
    void reloadFavoriteApps(const QVariantList& apps) override { favourites = apps; }
    void dashboardSetIsLoaded(bool) override { log << "dashboard.loaded"; }
    void dashboardCanRunApp(bool) override { log << "dashboard.canRun"; }
    void dashboardSetAppMusic(const QVariantMap& app) override { log << "dashboard.music " + app["name"].toString(); }
    void setRecentlyDeviceInfo(const QVariantMap& r) override { log << "main.recent " + r["NodeFriendlyName"].toString(); }
    void connectingToDeviceVia(const QString& name, const QString& via) override { log << "main.connecting " + name + " " + via; }
    void setPlayMusicView(const QVariant&, const QString& state, bool wfd) override
    {
        log << QStringLiteral("main.music %1 %2").arg(state).arg(wfd);
    }
    void pssScreenLoadingAnimation(bool a) override { log << QStringLiteral("main.loading %1").arg(a); }
    void updatePhoneMirroringButtonState(int s) override { log << QStringLiteral("main.mirroringButton %1").arg(s); }
};

// A controller with its connection up to the dashboard against the simulated phone.
struct Connected {
    QStringList log;
    Services services{log};
    controllertest::ModeControllers modes{log};
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    CryptoppUtil crypto;
    phonesim::MainChannelPhoneOptions options;
    std::unique_ptr<phonesim::MainChannelPhoneServer> phone;
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    QList<QVariantMap> received;

    explicit Connected(bool receiving = true)
    {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.removeObject(kSerial);
        defaults.setBool("IS_RECEIVED_NOTIFICATION", receiving);
        defaults.setBool("IS_SHOW_POPUP_NOTI", true);
        options.ivText = CryptoppUtil::DefaultIVText;
        phone = std::make_unique<phonesim::MainChannelPhoneServer>(options);
        EXPECT_TRUE(phone->listen());
        QObject::connect(phone.get(), &phonesim::MainChannelPhoneServer::envelopeReceived,
                         [this](const QVariantMap& e) { received << e; });
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        all.notificationsAndCalls = &services;
        all.modeControllers = &modes;
        controller->setServices(all);
        controller->setTiming(controllertest::fastControllerTiming(5.0));
        VeloquinMainController::MainChannelSettings settings;
        settings.phonePort = phone->port();
        settings.timing = mctest::fastChannelTiming();
        settings.crypto = &crypto;
        controller->setMainChannelSettings(settings);
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        controller->startWithConnectionInfo(info);
        EXPECT_TRUE(spinUntil([&] { return controller->state() == ZROperatorStateStarted; }));
        log.clear();
    }
    ~Connected()
    {
        controller->stop();
        controller.reset();
        spinFor(10);
    }
    void detail(const QString& text) { controller->addNotificationWithMessage({{"DETAIL_MESSAGE", text}}); }
    QStringList receivedNamed(const QString& name) const
    {
        QStringList lines;
        for (const QVariantMap& e : received) {
            if (e.value("MSG").toString() == name)
                lines << QString::fromUtf8(QJsonDocument::fromVariant(e.value("PARAM")).toJson(QJsonDocument::Compact));
        }
        return lines;
    }
};

} // namespace

TEST(NotificationRelay, DetailsReachRecordsDashboardAndBubble)
{
    struct Row {
        const char* name;
        bool receiving;
        bool complete;
        QString detail;
        QStringList effects;
    } const rows[] = {
        {"missed call with quantity 0", true, true, "0/&%com.phone/&%0/&%x",
         {"manager.handle com.phone", "dashboard.notifies 1"}},
        {"switched off", false, true, "2/&%com.app/&%1/&%x", {}},
        {"ordinary, connection complete", true, true, "2/&%com.app/&%1/&%x",
         {"manager.handle com.app", "dashboard.notifies 1", "bubble.show com.app"}},
        {"ordinary, not yet complete", true, false, "2/&%com.app/&%1/&%x",
         {"manager.handle com.app", "dashboard.notifies 1"}},
        {"shared address before completion", true, false, "2/&%android.veloquin.noti.URL/&%1/&%x",
         {"manager.handle android.veloquin.noti.URL", "dashboard.notifies 1", "bubble.show android.veloquin.noti.URL"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connected c(row.receiving);
        c.services.complete = row.complete;
        c.detail(row.detail);
        EXPECT_EQ(c.log, row.effects);
    }
}

TEST(NotificationRelay, ARemovalLaunchesAPendingClockAndClosesItsBubble)
{
    Connected c;
    c.services.complete = true;
    c.detail("2/&%com.clock/&%1/&%x");
    c.services.bubbleDouble->clockPending = true;
    c.log.clear();
    c.detail("2/&%com.clock/&%0/&%gone");
    EXPECT_EQ(c.log, (QStringList{"manager.handle com.clock", "dashboard.notifies 1", "bubble.launchClock",
                                  "bubble.terminate"}));
    EXPECT_FALSE(c.services.bubbleDouble->clockPending);
}

TEST(NotificationRelay, RepliesGoToThePhone)
{
    Connected c;
    auto textMessage = std::make_shared<RecordDouble>();
    textMessage->type = 1;
    textMessage->subs = {{{"IDENTIFIER", "+4912345"}, {"MESSAGE_ID", "77"}}};
    c.controller->setNotifyIsSent(textMessage);
    c.controller->sendReplyMessageAndIDMessage(QStringLiteral("on my way"), 0);
    c.controller->sendReplyMessageAndIDMessage(QStringLiteral("out of range"), 1);

    auto missedCall = std::make_shared<RecordDouble>();
    missedCall->type = 0;
    missedCall->subs = {{{"IDENTIFIER", "+4911111,+4922222"}, {"MESSAGE_ID", "1"}}};
    c.services.manager->records = {missedCall};
    c.controller->setNotifyIsSent(missedCall);
    c.controller->sendReplyMessageAndIDMessage(std::nullopt, 0);

    ASSERT_TRUE(spinUntil([&] { return c.receivedNamed("CallForward").size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return c.receivedNamed("DEVICE_LAUNCH_APP_EVENT").size() == 1; }));
    EXPECT_TRUE(c.receivedNamed("CallForward")[0].contains(R"("Message":"on my way")"));
    EXPECT_TRUE(c.receivedNamed("CallForward")[0].contains(R"("Recipient":"+4912345")"));
    EXPECT_TRUE(c.receivedNamed("CallForward")[1].contains(R"("Recipient":"+4911111")"));
    EXPECT_TRUE(c.receivedNamed("CallForward")[1].contains("DIAL"));
    EXPECT_TRUE(c.receivedNamed("DEVICE_LAUNCH_APP_EVENT")[0].contains("reply||77"));
    EXPECT_TRUE(c.log.contains("calls.acceptOnDesktop 1"));
    EXPECT_TRUE(c.log.contains("manager.remove"));
    EXPECT_TRUE(c.services.manager->records.isEmpty());
}

TEST(NotificationRelay, BlockListAndClipboardNotice)
{
    Connected c;
    c.services.bubbleDouble->showing = false;
    c.controller->showClipBoardNotiPopup();
    EXPECT_TRUE(c.log.contains("bubble.show com.veloquin.pc.notification.clipboard"));

    c.controller->addBlockApp({{"APP_PACKAGE", ClipboardNotificationPackage}});
    c.log.clear();
    c.controller->showClipBoardNotiPopup();
    c.controller->removeBlockAppWithIndex(5); // out of range: nothing
    EXPECT_EQ(c.log, QStringList{});
    c.controller->removeBlockAppWithIndex(0);
    EXPECT_EQ(c.log, QStringList{"manager.unblock " + ClipboardNotificationPackage});
}

TEST(FavouriteApps, FirstConnectionAndRepairedStoredLists)
{
    Connected c;
    const QVariantList phoneApps{
        QVariantMap{{"name", "Gallery"}, {"PACKAGENAME", "com.nrv.android.gallery3d"}, {"IDENTIFIER", "G"}},
        QVariantMap{{"name", "Player"}, {"PACKAGENAME", "com.nrv.android.app.music"}, {"IDENTIFIER", "M"}},
        QVariantMap{{"name", "Notes"}, {"PACKAGENAME", "com.nrv.notes"}, {"IDENTIFIER", "N"}}};
    c.controller->appList()->setListAppInfo(phoneApps);

    auto names = [](const QVariantList& list) {
        QStringList n;
        for (const QVariant& e : list)
            n << e.toMap()["name"].toString();
        return n;
    };
    c.controller->syncListFavoriteApp();
    EXPECT_EQ(names(c.services.favourites),
              (QStringList{"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Player", "Gallery", "Add"}));
    EXPECT_TRUE(c.log.contains("dashboard.music Player"));
    EXPECT_TRUE(c.log.contains("dashboard.loaded"));
    EXPECT_TRUE(c.log.contains("dashboard.canRun"));

    // A customised list: the phone's app replaces its stored entry; the fixed entries are repaired.
    const QVariantList stored{QVariantMap{{"name", "Phone Mirroring"}}, QVariantMap{{"name", "Phone Mirroring"}},
                              QVariantMap{{"name", "Stale"}},
                              QVariantMap{{"name", "Old notes"}, {"PACKAGENAME", "com.nrv.notes"}, {"IDENTIFIER", "N"}},
                              QVariantMap{{"name", "Other"}, {"PACKAGENAME", "com.other"}, {"IDENTIFIER", "O"}},
                              QVariantMap{{"name", "Last"}}};
    c.info->setSerialNumber(kSerial);
    platform::UserDefaults::standardUserDefaults().setObject(UserDefaultUtil::favoriteAppsKey(kSerial),
                                                             UserDefaultUtil::archivedDataWithList(stored));
    c.controller->syncListFavoriteApp();
    EXPECT_EQ(names(c.services.favourites),
              (QStringList{"Phone Mirroring", "Phone Mirroring", "File_Transferor", "Notes", "Other", "Add"}));
    platform::UserDefaults::standardUserDefaults().removeObject(UserDefaultUtil::favoriteAppsKey(kSerial));
}

TEST(FavouriteApps, SyncRunsOnceBothFlagsAreSet)
{
    Connected c; // the channel's start set the stored-list flag
    EXPECT_TRUE(c.controller->isGotFavAppsCustomize());
    EXPECT_FALSE(c.controller->getFavourtieAppInfor().has_value());
    EXPECT_TRUE(c.services.favourites.isEmpty());
    c.controller->setIsDownloadedFavApps(true);
    EXPECT_EQ(c.services.favourites.size(), 4); // no music or gallery on this phone
    EXPECT_TRUE(c.controller->getFavourtieAppInfor().has_value());
}

TEST(ControllerServices, RelaysReachTheirTargets)
{
    Connected c;
    c.controller->playMusicWithMusicDataAndMusicState(QVariant(), QStringLiteral("play"));
    c.controller->pssScreenLoadingAnimation(1);
    c.controller->updatePhoneMirroringButtonState(2);
    // The simulated phone supports the Wi-Fi Display transport (pssType 1).
    EXPECT_EQ(c.log, (QStringList{"main.music play 1", "main.loading 1", "main.mirroringButton 2"}));
    c.controller->postQuickInputMsgWithStr(QStringLiteral("typed"));
    c.controller->controlMobileHotspotWithCommand(7); // nothing
    c.controller->controlMobileHotspotWithCommand(2);
    EXPECT_TRUE(spinUntil([&] { return c.receivedNamed("QuickInput").size() == 1; }));
    EXPECT_EQ(c.controller->getBatteryPercent(), c.controller->mcCommunicator()->batteryPercent());
    EXPECT_EQ(c.controller->pssPowerMode(), 1);
}

TEST(ControllerServices, CapturesAreNamedFreelyAndAlwaysEnd)
{
    QTemporaryDir dir;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(CapturedImagePathKey, dir.path() + "/captures");
    int ends = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&ends, ScreenCaptureEndNotification,
                                                              [&](const platform::Notification&) { ++ends; });
    VeloquinMainController controller;
    controller.setCaptureDateText([] { return QStringLiteral("14 December 2026 21:00:00 Europe/Berlin"); });
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    controller.saveCapturedImage(image);
    controller.saveCapturedImage(image);
    controller.saveCapturedImage(QImage()); // no image data: logged, and the end still posted
    // Written on the captures' thread; each end comes back to the main loop.
    EXPECT_TRUE(spinUntil([&] { return ends == 3; }));
    platform::NotificationCenter::defaultCenter().removeObserver(&ends);
    defaults.removeObject(CapturedImagePathKey);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(QDir(dir.path() + "/captures").entryList(QDir::Files),
              (QStringList{"Veloquin_capture_14 December 2026 21:00:00 Europe-Berlin(1).png",
                           "Veloquin_capture_14 December 2026 21:00:00 Europe-Berlin.png"}));
    EXPECT_EQ(CapturedImageFile::freeFileName(dir.path() + "/captures", "14 December 2026 21:00:00 Europe/Berlin", 2),
              std::nullopt);
}

TEST(ControllerServices, ACaptureAskedForIsWrittenBeforeTheControllerGoes)
{
    QTemporaryDir dir;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(CapturedImagePathKey, dir.path());
    QImage image(1080, 2340, QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
        VeloquinMainController controller;
        controller.setCaptureDateText([] { return QStringLiteral("15 December 2026"); });
        controller.saveCapturedImage(image);
    }
    defaults.removeObject(CapturedImagePathKey);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Veloquin_capture_15 December 2026.png"});
}

// A disk that is full, refuses the folder or fails at any write, sync or
// close: the capture is the whole picture under its name, or a failure with
// no file left in the folder.
TEST(ControllerServices, AFailingDiskLeavesAWholeCaptureOrNone)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::green);
    int refused = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        QTemporaryDir dir;
        std::optional<QString> saved;
        bool struck;
        {
            disk_faults::Scope scope(fault);
            saved = CapturedImageFile::save(image, dir.path(), "16 December 2026");
            struck = scope.struck();
        }
        if (saved) {
            const QByteArray bytes = disk_faults::contentsOf(*saved);
            EXPECT_TRUE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32) == image)
                << "the capture's name holds " << bytes.size() << " bytes";
            EXPECT_EQ(disk_faults::entriesOf(dir.path()), QStringList{"Veloquin_capture_16 December 2026.png"});
        } else {
            ++refused;
            EXPECT_EQ(disk_faults::entriesOf(dir.path()), QStringList{});
        }
        return struck;
    });
    EXPECT_GT(refused, 0);
}

TEST(ControllerServices, ProbeCyclesGiveQualities)
{
    const int lostPerCycle[] = {0, 1, 5, 6};
    const int qualities[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        WifiQualityProbe probe;
        std::atomic<int> pings{0};
        const int lost = lostPerCycle[i];
        probe.setPinger([&](const QString&) { return pings++ % 30 >= lost; });
        probe.setTiming({30, std::chrono::milliseconds(0)});
        probe.start(QStringLiteral("192.0.2.1"));
        ASSERT_TRUE(spinUntil([&] { return probe.completedCycles() >= 1; }));
        probe.stop();
        EXPECT_EQ(probe.wifiSignalQuality(), qualities[i]) << lost;
    }
}

TEST(ControllerServices, RealPingOfTheLoopbackAddress)
{
    WifiQualityProbe probe;
    probe.setTiming({2, std::chrono::milliseconds(10)});
    probe.start(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(spinUntil([&] { return probe.completedCycles() >= 1; }, 10000));
    probe.stop();
    EXPECT_EQ(probe.wifiSignalQuality(), 0);
}

TEST(ControllerServices, NoRememberedWindowCentresOnTheMainScreen)
{
    VeloquinMainController controller;
    EXPECT_FALSE(controller.isRecentlyShowedWindow());
    EXPECT_EQ(controller.getRecentlyShowedWindowLevel(), platform::WindowLevel::Normal);
    EXPECT_EQ(controller.getRecentlyScreen(), QGuiApplication::primaryScreen());
    const QRectF main = QGuiApplication::primaryScreen()->geometry();
    const QPointF origin = controller.getCenterOrigin(QRectF(0, 0, 200, 100));
    EXPECT_DOUBLE_EQ(origin.x(), main.width() / 2 - 100);
    EXPECT_DOUBLE_EQ(origin.y(), main.height() / 2 + 100 - 50);
    // A remembered window that went away counts as none.
    {
        QWidget window;
        controller.setRecentlyShowedWindowFrame(&window, QRectF(0, 0, 400, 400));
        EXPECT_TRUE(controller.isRecentlyShowedWindow());
        EXPECT_EQ(controller.getCenterOrigin(QRectF(0, 0, 200, 100)), QPointF(100, 150));
    }
    EXPECT_FALSE(controller.isRecentlyShowedWindow());
}

// The one placement every popup goes through: centred over the remembered
// window, kept on its screen when that window lies at an edge, and at its level.
TEST(ControllerServices, WindowStylePlacesOverTheRememberedWindowOnItsScreen)
{
    VeloquinMainController controller;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget remembered(nullptr, Qt::Window | Qt::FramelessWindowHint);
    remembered.setGeometry(screen.x() + 100, screen.y() + 100, 300, 200);
    remembered.show();
    platform::WindowLevels::sharedInstance().setLevel(&remembered, platform::WindowLevel::Floating);
    controller.setRecentlyShowedWindowFrame(&remembered, platform::geometry::qtToGlobal(QRectF(remembered.frameGeometry())));

    QWidget popup(nullptr, Qt::Window | Qt::FramelessWindowHint);
    popup.resize(200, 100);
    controller.setWindowStyleWithRecentlyShowedWindowStyle(&popup, 0x11);
    EXPECT_EQ(popup.frameGeometry().center(), remembered.frameGeometry().center());
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(&popup), platform::WindowLevel::Floating);

    // The remembered window at the screen's bottom-right corner: the larger
    // popup centred over it stays on the screen.
    remembered.move(screen.right() - 300, screen.bottom() - 200);
    QWidget large(nullptr, Qt::Window | Qt::FramelessWindowHint);
    large.resize(500, 400);
    controller.setWindowStyleWithRecentlyShowedWindowStyle(&large, 0x1);
    EXPECT_TRUE(screen.contains(large.frameGeometry())) << "hangs over the edge";
    EXPECT_EQ(large.frameGeometry().bottomRight(), screen.bottomRight());
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(&large), platform::WindowLevel::Normal) << "no 0x10";
}
