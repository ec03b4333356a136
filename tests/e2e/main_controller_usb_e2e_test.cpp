// Whole USB connections of the connection controller with the real connection
// library and daemon: the simulated phone's main channel answers behind phone
// port 15000, the run reaches the dashboard with every forward opened through
// the library, and however it ends, the run has opened and closed the
// library's device handle once each and the daemon's forwards are gone.
#include "ControllerDoubles.h"
#include "EndpointWait.h"
#include "FakeMTPAccess.h"
#include "MainChannelPhoneServer.h"
#include "PhoneSimUsbProcess.h"
#include "support/DaemonProcess.h"

#include "MainChannel/CryptoppUtil.h"
#include "Veloquin/ZLVConnectivityOperator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

using controllertest::Harness;
using controllertest::PostedNotifications;

// Every call the application makes to open or close a device handle, and
// every forward's open, passes here on its way to the real library (the test
// links with --wrap); forwards and closes come from the library's worker thread.
namespace {
std::mutex g_callsLock;
std::vector<QByteArray> g_deviceOpens; // the Suids, in order
std::vector<long> g_deviceCloses;      // the handles, in order
int g_connectionOpenReturns = 0;       // forward opens the library has answered

std::vector<QByteArray> deviceOpens()
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    return g_deviceOpens;
}

std::vector<long> deviceCloses()
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    return g_deviceCloses;
}

int connectionOpenReturns()
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    return g_connectionOpenReturns;
}

void forgetDeviceCalls()
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_deviceOpens.clear();
    g_deviceCloses.clear();
    g_connectionOpenReturns = 0;
}
} // namespace

extern "C" {
long __real_ConnlibDeviceOpen(long hStack, const unsigned char* Suid, long* hDevice);
void __real_ConnlibDeviceClose(long hDevice);
long __real_ConnlibConnectionOpen(long hDevice, CONN_CONNECTION_PARAM* param, long* hConnection);

long __wrap_ConnlibDeviceOpen(long hStack, const unsigned char* Suid, long* hDevice)
{
    {
        std::lock_guard<std::mutex> lock(g_callsLock);
        g_deviceOpens.push_back(Suid ? QByteArray(reinterpret_cast<const char*>(Suid),
                                                  int(strnlen(reinterpret_cast<const char*>(Suid), CONN_SUID_LENGTH)))
                                     : QByteArray());
    }
    return __real_ConnlibDeviceOpen(hStack, Suid, hDevice);
}

void __wrap_ConnlibDeviceClose(long hDevice)
{
    __real_ConnlibDeviceClose(hDevice);
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_deviceCloses.push_back(hDevice);
}

long __wrap_ConnlibConnectionOpen(long hDevice, CONN_CONNECTION_PARAM* param, long* hConnection)
{
    const long status = __real_ConnlibConnectionOpen(hDevice, param, hConnection);
    std::lock_guard<std::mutex> lock(g_callsLock);
    ++g_connectionOpenReturns;
    return status;
}
}

namespace {

const char kSuid[] = "SUID-CONTROLLER";

bool acceptsOnLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return accepted;
}

phonesim::MainChannelPhoneOptions phoneOptions()
{
    phonesim::MainChannelPhoneOptions options;
    options.ivText = CryptoppUtil::DefaultIVText;
    return options;
}

// The daemon and the simulated phone's USB side with the phone's main channel
// mapped to an in-process main-channel server, and the shared connectivity
// operator with the phone in its list.
class ControllerOverUsb : public ::testing::Test {
protected:
    // phoneExtras: more of the simulated phone's description; daemonEnv: more of the daemon's environment.
    void startRoad(const std::string& phoneExtras = {}, const std::vector<std::string>& daemonEnv = {})
    {
        forgetDeviceCalls();
        sim = std::make_unique<phonesim::PhoneSimUsbProcess>();
        ASSERT_TRUE(sim->start());
        conntest::DaemonOptions options;
        options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + sim->busPath(), "VQ_CONN_SERVICE_KEEPALIVE_MS=150"};
        options.env.insert(options.env.end(), daemonEnv.begin(), daemonEnv.end());
        daemon = conntest::startServingDaemon(options);
        ASSERT_TRUE(daemon);
        ::setenv("VQ_CONN_SERVICE_PORT", std::to_string(daemon->port()).c_str(), 1);
        phone = std::make_unique<phonesim::MainChannelPhoneServer>(phoneOptions());
        ASSERT_TRUE(phone->listen());
        std::ostringstream plug;
        plug << "plug name=p1,ports=1.5,suid=" << kSuid << ",apptag=com.sim.app,map=" << MCCommunicator::MainChannelPort
             << "/" << phone->port() << phoneExtras;
        ASSERT_TRUE(sim->command(plug.str()));
        ASSERT_TRUE(sim->waitFor("setup p1"));

        DeviceMTPAccess::setShared(std::make_shared<FakeMTPAccess>());
        op = ZLVConnectivityOperator::sharedInstance();
        op->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }, 5000));
        ASSERT_TRUE(vqtest::spinUntil([&] { return !op->devices().empty(); }, 5000));
        device = op->devices().front();
        ASSERT_EQ(device->suid(), QString::fromLatin1(kSuid));
    }
    // Starts a USB run of the harness's controller on the device.
    void startRun(Harness& h, CryptoppUtil& crypto)
    {
        h.controller->setTiming(controllertest::fastControllerTiming(15.0));
        VeloquinMainController::MainChannelSettings settings; // the phone's port 15000 by default
        settings.timing = mctest::fastChannelTiming();
        settings.crypto = &crypto;
        h.controller->setMainChannelSettings(settings);
        auto info = std::make_shared<ConnectionInfo>();
        info->setConnectionType(VeloquinConnectionTypeUSB);
        info->setUsbDevice(device);
        h.controller->startWithConnectionInfo(info);
    }
    // Starts a run; true once it shows the dashboard.
    bool runToDashboard(Harness& h, PostedNotifications& notes, CryptoppUtil& crypto)
    {
        startRun(h, crypto);
        return vqtest::spinUntil(
                   [&] {
                       return (notes.named(MenuBarShowConnectedPopupNotification).size() == 1
                               && h.controller->state() == ZROperatorStateStarted)
                           || !notes.named(MenuBarShowDisconnectedPopupNotification).empty();
                   },
                   20000)
            && notes.named(MenuBarShowDisconnectedPopupNotification).empty();
    }
    void TearDown() override
    {
        if (op) {
            op->stop();
            vqtest::spinUntil([&] { return op->state() == ZROperatorStateStopped; });
        }
        DeviceMTPAccess::setShared(nullptr);
    }

    std::unique_ptr<phonesim::PhoneSimUsbProcess> sim;
    std::unique_ptr<conntest::DaemonProcess> daemon;
    std::unique_ptr<phonesim::MainChannelPhoneServer> phone;
    std::shared_ptr<ZLVConnectivityOperator> op;
    USBDevice::Ptr device;
};

} // namespace

TEST_F(ControllerOverUsb, EachRunOpensAndClosesTheDeviceOnceHoweverItEnds)
{
    struct Case {
        const char* name;
        std::function<void(Harness&, phonesim::MainChannelPhoneServer&)> end;
        bool withError;
    };
    const Case cases[] = {
        {"a graceful stop", [](Harness& h, phonesim::MainChannelPhoneServer&) { h.controller->gracefullyStopWithTimeout(3.0); },
         false},
        {"the phone closes the main channel",
         [](Harness&, phonesim::MainChannelPhoneServer& p) { p.disconnectClient(); },
         true},
    };
    ASSERT_NO_FATAL_FAILURE(startRoad());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        forgetDeviceCalls();
        CryptoppUtil crypto;
        Harness h;
        PostedNotifications notes{{MenuBarShowConnectedPopupNotification, MenuBarShowDisconnectedPopupNotification}};
        ASSERT_TRUE(runToDashboard(h, notes, crypto));

        // Authenticated through the daemon's forward of phone port 15000, and
        // the phone's terminal information opened the later channels' forwards.
        EXPECT_TRUE(phone->session()->isAuthenticated());
        EXPECT_EQ(notes.named(MenuBarShowConnectedPopupNotification)[0].userInfo.value("MenuBarConnectionMethodKey"),
                  "MenuBarConnectionMethodUSB");
        ASSERT_EQ(deviceOpens(), std::vector<QByteArray>{kSuid});
        EXPECT_TRUE(deviceCloses().empty());
        const long handle = device->deviceHandle();
        EXPECT_GT(handle, 0);
        ASSERT_TRUE(vqtest::workerDrained()) << "the forwards are opened on the library's worker";
        EXPECT_EQ(device->openedConnections().size(), 12u) << "the main channel's and eleven in advance";
        EXPECT_TRUE(acceptsOnLoopback(7236));

        k.end(h, *phone);
        ASSERT_TRUE(vqtest::spinUntil([&] { return !notes.named(MenuBarShowDisconnectedPopupNotification).empty(); },
                                      10000));
        EXPECT_EQ(h.controller->state(), ZROperatorStateStopped);
        const platform::ErrorPtr error = notes.named(MenuBarShowDisconnectedPopupNotification)[0]
                                             .userInfo.value(MenuBarErrorKey)
                                             .value<platform::ErrorPtr>();
        EXPECT_EQ(bool(error), k.withError);
        if (!k.withError) {
            EXPECT_TRUE(vqtest::spinUntil([&] {
                for (const QVariantMap& envelope : phone->session()->received()) {
                    if (envelope.value("MSG") == QVariant("FinishApp"))
                        return true;
                }
                return false;
            })) << "the phone was told the run ends";
        }

        // The device this run opened, closed once, after its forwards.
        EXPECT_TRUE(vqtest::spinUntil([] { return !deviceCloses().empty(); }, 10000));
        EXPECT_EQ(deviceOpens().size(), 1u);
        EXPECT_EQ(deviceCloses(), std::vector<long>{handle});
        EXPECT_TRUE(device->openedConnections().empty());
        EXPECT_TRUE(vqtest::spinUntil([] { return !acceptsOnLoopback(7236); }, 5000))
            << "the daemon no longer forwards the phone's port";
    }
}

TEST_F(ControllerOverUsb, TheScreenGoesOnWhileAPhoneLeavesItsForwardsClosesUnanswered)
{
    // The phone's link stays up but its app answers no CONNECTIONCLOSE: the
    // daemon answers each close only after its open time-out.
    ASSERT_NO_FATAL_FAILURE(startRoad(",ignoreclose=1", {"VQ_CONN_SERVICE_RESPONSE_TIMEOUT_MS=400"}));
    CryptoppUtil crypto;
    Harness h;
    PostedNotifications notes{{MenuBarShowConnectedPopupNotification, MenuBarShowDisconnectedPopupNotification}};
    ASSERT_TRUE(runToDashboard(h, notes, crypto));
    const long handle = device->deviceHandle();
    ASSERT_TRUE(vqtest::workerDrained());
    ASSERT_EQ(device->openedConnections().size(), 12u);

    h.controller->gracefullyStopWithTimeout(3.0);
    // While the daemon waits for the phone's first close answer, an event
    // queued on the main loop runs before the device is closed.
    ASSERT_TRUE(vqtest::spinUntil([&] { return sim->countPrefix("close unanswered p1 ") > 0; }, 20000));
    bool ranWhileClosing = false;
    QObject context;
    QTimer::singleShot(0, &context, [&ranWhileClosing] { ranWhileClosing = deviceCloses().empty(); });
    ASSERT_TRUE(vqtest::spinUntil([] { return !deviceCloses().empty(); }, 30000));
    EXPECT_TRUE(ranWhileClosing) << "the main loop waited for the phone's answers";
    EXPECT_EQ(h.controller->state(), ZROperatorStateStopped);
    EXPECT_EQ(deviceCloses(), std::vector<long>{handle}) << "after its forwards";
    EXPECT_TRUE(device->openedConnections().empty());
    EXPECT_FALSE(acceptsOnLoopback(7236)) << "the daemon no longer forwards the phone's port";
}

TEST_F(ControllerOverUsb, TheScreenGoesOnWhileAPhoneLeavesItsForwardsOpensUnanswered)
{
    // The phone's app answers no CONNECTIONOPEN: the daemon refuses each open
    // only after its open time-out, and the main channel's refused forward ends the run.
    ASSERT_NO_FATAL_FAILURE(startRoad(",ignoreopen=1", {"VQ_CONN_SERVICE_RESPONSE_TIMEOUT_MS=400"}));
    CryptoppUtil crypto;
    Harness h;
    startRun(h, crypto);
    // While the daemon waits for the phone's answer to the main channel's
    // forward, an event queued on the main loop runs before the open returns.
    ASSERT_TRUE(vqtest::spinUntil([&] { return sim->countPrefix("open unanswered p1 ") > 0; }, 20000));
    bool ranWhileOpening = false;
    QObject context;
    QTimer::singleShot(0, &context, [&ranWhileOpening] { ranWhileOpening = connectionOpenReturns() == 0; });
    ASSERT_TRUE(vqtest::spinUntil([] { return connectionOpenReturns() > 0; }, 20000));
    EXPECT_TRUE(ranWhileOpening) << "the main loop waited for the phone's answer";
    EXPECT_TRUE(vqtest::spinUntil([&] { return h.controller->state() == ZROperatorStateStopped; }, 20000));
    EXPECT_TRUE(vqtest::spinUntil([] { return !deviceCloses().empty(); }, 10000)) << "the run's device is closed";
}
