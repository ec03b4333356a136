// Sleep and wake through logind's mock on a private bus: the delay inhibitor
// held while awake, a Wi-Fi phone told to finish, a USB connection stopped
// gracefully, the restart after wake; and the systemd user manager's mock
// for the daemon's unit.
#include "AppDoubles.h"
#include "DBusMockBus.h"
#include "EndpointWait.h"
#include "LoopbackConnection.h"

#include "app/DeviceNotifierThreads.h"
#include "app/LogindSleepMonitor.h"
#include "app/SystemdUserManager.h"
#include "app/VeloquinSleepWake.h"
#include "app/ZRAppDelegate.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kSystemdPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// One private bus for the whole program, serving as both system and session
// bus, with logind's and the systemd manager's mocks on it.
class PrivateBus {
public:
    static PrivateBus& shared()
    {
        static PrivateBus bus;
        return bus;
    }
    bool ready() const { return m_ready; }
    QString failure() const { return m_failure; }

    ~PrivateBus()
    {
        vqtest::stopProcesses({&m_logind, &m_systemd, &m_daemon});
    }

private:
    PrivateBus()
    {
        const QByteArray address =
            vqtest::startMockBusDaemon(QStringLiteral(VQ_DBUSMOCK_PYTHON), m_daemon, m_failure).toUtf8();
        if (address.isEmpty())
            return;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_logind.start(QStringLiteral(VQ_DBUSMOCK_PYTHON), {"-m", "dbusmock", "--template", "logind"});
        m_systemd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_systemd.start(QStringLiteral(VQ_DBUSMOCK_PYTHON), {"-m", "dbusmock", "--session", "--template", "systemd"});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        m_ready = bus && vqtest::spinUntil([bus] {
            return bus->isServiceRegistered(kLogind).value() && bus->isServiceRegistered(kSystemd).value();
        }, 30000);
        if (!m_ready)
            m_failure = "the mocks did not come up";
    }

    QProcess m_daemon;
    QProcess m_logind;
    QProcess m_systemd;
    bool m_ready = false;
    QString m_failure;
};

#define REQUIRE_PRIVATE_BUS()                                                                            \
    if (!PrivateBus::shared().ready())                                                                   \
    GTEST_SKIP() << PrivateBus::shared().failure().toStdString()

QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

void emitPrepareForSleep(bool sleeping)
{
    const QDBusMessage reply = call(kLogind, kLogindPath, kMock, "EmitSignal",
                                    {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", QVariantList{sleeping}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The sleep inhibitors logind holds for Veloquin.
int veloquinInhibitors()
{
    return vqtest::veloquinInhibitors(
        call(kLogind, kLogindPath, "org.freedesktop.login1.Manager", "ListInhibitors"), "sleep", "delay");
}

TEST(LogindSleepMonitor, HoldsTheDelayInhibitorWhileAwakeAndReportsSleepAndWake)
{
    REQUIRE_PRIVATE_BUS();
    LogindSleepMonitor monitor;
    int sleeps = 0;
    int wakes = 0;
    QObject::connect(&monitor, &LogindSleepMonitor::willSleep, [&] { ++sleeps; });
    QObject::connect(&monitor, &LogindSleepMonitor::didWake, [&] { ++wakes; });
    ASSERT_TRUE(monitor.start());
    EXPECT_FALSE(monitor.holdsInhibitor()) << "the start waited for logind";
    ASSERT_TRUE(vqtest::spinUntil([&] { return monitor.holdsInhibitor(); }));
    EXPECT_EQ(veloquinInhibitors(), 1);

    emitPrepareForSleep(true);
    ASSERT_TRUE(vqtest::spinUntil([&] { return sleeps == 1; }));
    monitor.releaseInhibitor();
    EXPECT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 0; }));
    emitPrepareForSleep(false);
    ASSERT_TRUE(vqtest::spinUntil([&] { return wakes == 1; }));
    monitor.takeInhibitor();
    ASSERT_TRUE(vqtest::spinUntil([&] { return monitor.holdsInhibitor(); }));
    EXPECT_EQ(veloquinInhibitors(), 1);
    monitor.releaseInhibitor();
    EXPECT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 0; }));

    // Given back before logind's grant arrived: the grant is given back, once.
    monitor.takeInhibitor();
    monitor.takeInhibitor();
    monitor.releaseInhibitor();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !monitor.isTakingInhibitor(); }));
    EXPECT_FALSE(monitor.holdsInhibitor());
    EXPECT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 0; }));
}

// The delegate with device detection started: logind's notices reach the sleep handling.
struct SleepingApp : apptest::LoopbackConnection {
    apptest::Log appLog;
    apptest::MainWindowDouble window{appLog};
    apptest::HotspotDouble hotspot{appLog};
    DeviceNotifierThreads threads{DeviceNotifierThreads::Bodies{[] {}, [] {}, [] {}, [] {}}};
    LogindSleepMonitor monitor;
    VeloquinSleepWake sleepWake{controller, &window, &hotspot,
                                {[] { return false; }, [this] { appLog.add("library.startSearch"); }}};
    std::unique_ptr<ZRAppDelegate> delegate;

    SleepingApp()
    {
        sleepWake.setTiming({3.0, 0.2, 0.05});
        ZRAppDelegate::Parts parts;
        parts.controller = controller;
        parts.services.mainWindow = &window;
        parts.notifierThreads = &threads;
        parts.sleepMonitor = &monitor;
        parts.sleepWake = &sleepWake;
        delegate = std::make_unique<ZRAppDelegate>(parts);
        delegate->willBeStartDeviceNotify();
    }
    ~SleepingApp()
    {
        monitor.releaseInhibitor();
        delegate.reset();
        vqtest::spinUntil([] { return veloquinInhibitors() == 0; });
    }
};

TEST(LogindSleep, ASleepDuringAWifiConnectionAsksThePhoneToFinish)
{
    REQUIRE_PRIVATE_BUS();
    SleepingApp app;
    ASSERT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 1; }));
    app.controller->startWithConnectionInfo(app.info);
    ASSERT_TRUE(app.connected());

    emitPrepareForSleep(true);
    ASSERT_TRUE(vqtest::spinUntil([&] { return app.receivedCount("FinishApp") == 1; }));
    EXPECT_TRUE(app.sleepWake.isSleeping());
    EXPECT_FALSE(app.sleepWake.isPssAfterSleeping());
    ASSERT_TRUE(app.ended());
    EXPECT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 0; })) << "released once the connection ended";
}

TEST(LogindSleep, ASleepWhileMirroringOverUsbStopsGracefullyAndWakeRestarts)
{
    REQUIRE_PRIVATE_BUS();
    // Mirroring resumes after wake only in start mode 1.
    for (const auto& [mode, resumes] : {std::pair{2, false}, std::pair{1, true}}) {
        SleepingApp app;
        app.useUSB();
        platform::UserDefaults::standardUserDefaults().setInteger("VELOQUIN_MODE", mode);
        app.controller->startWithConnectionInfo(app.info);
        ASSERT_TRUE(app.connected());
        app.controller->setMainState(VeloquinMainStateMirroring);
        ASSERT_TRUE(vqtest::spinUntil([&] { return app.modes.mirroring.size() == 1; }));
        ASSERT_EQ(app.controller->mainState(), VeloquinMainStateMirroring);

        emitPrepareForSleep(true);
        ASSERT_TRUE(vqtest::spinUntil([&] { return app.sleepWake.isSleeping(); }));
        EXPECT_EQ(app.sleepWake.isPssAfterSleeping(), resumes) << mode;
        EXPECT_TRUE(app.log.contains("pss.gracefulStop")) << "the graceful stop reached the mirroring controller";
        // The graceful stop ends the connection within its 3 s; the inhibitor goes after it.
        ASSERT_TRUE(app.ended(5000));
        EXPECT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 0; }));
        ASSERT_TRUE(vqtest::workerDrained()) << "the device is closed on the library's worker";
        EXPECT_EQ(fakeconnlib::state().deviceCloseCalls.size(), 1u);

        emitPrepareForSleep(false);
        ASSERT_TRUE(vqtest::spinUntil([&] { return !app.sleepWake.isSleeping(); }));
        EXPECT_TRUE(vqtest::spinUntil([] { return veloquinInhibitors() == 1; })) << "taken again after wake";
        ASSERT_TRUE(vqtest::spinUntil([&] { return app.appLog.contains("library.startSearch"); }));
        EXPECT_EQ(app.appLog.lines().mid(0, 2), (QStringList{"hotspot.connectionType 2", "hotspot.state 0"}));
    }
    platform::UserDefaults::standardUserDefaults().removeObject("VELOQUIN_MODE");
}

TEST(SystemdUserManager, EnablesAndStartsTheDaemonUnitAsTheUser)
{
    REQUIRE_PRIVATE_BUS();
    const QString unit = "vq_conn_service.service";
    ASSERT_EQ(call(kSystemd, kSystemdPath, kMock, "AddMockUnit", {unit}).type(), QDBusMessage::ReplyMessage);
    // The template has no enabling; the manager's answers are added here.
    ASSERT_EQ(call(kSystemd, kSystemdPath, kMock, "AddMethod",
                   {"org.freedesktop.systemd1.Manager", "EnableUnitFiles", "asbb", "ba(sss)", "ret = (False, [])"})
                  .type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(call(kSystemd, kSystemdPath, kMock, "AddMethod", {"org.freedesktop.systemd1.Manager", "Reload", "", "", ""})
                  .type(),
              QDBusMessage::ReplyMessage);

    SystemdUserManager manager;
    EXPECT_FALSE(manager.isUnitActive(unit));
    EXPECT_FALSE(manager.isUnitActive("unknown.service"));
    EXPECT_TRUE(manager.enableAndStartUnit(unit));
    EXPECT_TRUE(manager.isUnitActive(unit));

    // Enabled for later logins, by file name, not only for this run.
    const QDBusMessage reply = call(kSystemd, kSystemdPath, kMock, "GetMethodCalls", {"EnableUnitFiles"});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
    std::vector<QVariantList> arguments;
    calls.beginArray();
    while (!calls.atEnd()) {
        quint64 timestamp = 0;
        QVariantList args;
        calls.beginStructure();
        calls >> timestamp >> args;
        calls.endStructure();
        arguments.push_back(args);
    }
    calls.endArray();
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(qdbus_cast<QStringList>(arguments[0].value(0)), QStringList{unit});
    EXPECT_FALSE(arguments[0].value(1).toBool()) << "not for this run only";

    EXPECT_FALSE(manager.enableAndStartUnit("unknown.service"));
}

} // namespace
