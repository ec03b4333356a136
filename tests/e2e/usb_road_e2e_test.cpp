// The application's USB road end to end: the connectivity operator lists a
// simulated phone and opens it by its Suid, a USB connection model maps a
// phone port to a local endpoint that reaches the phone's program, and the
// main channel's terminal information opens the later channels' forwards in
// advance, all through libvq_conn_lib.so and the real daemon.
#include "CommunicatorDoubles.h"
#include "EndpointWait.h"
#include "FakeMTPAccess.h"
#include "LoopbackEcho.h"
#include "PhoneSimUsbProcess.h"
#include "QtTestUtil.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/ZLVConnectivityOperator.h"
#include "support/DaemonProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

using namespace conntest;

namespace {

// Counts start notifications only. Added devices are ignored here because SetUp reads them from
// the operator's own list.
struct AddedDevices : ZLVConnectivityOperatorDelegate {
    int started = 0;
    void connectivityOperatorStarted(ZLVConnectivityOperator*) override { ++started; }
    void connectivityOperatorDidAddDevice(ZLVConnectivityOperator*, const USBDevice::Ptr&) override {}
};

// What the phone answers to the terminal information request.
QVariantMap terminalInfoParam(const QString& callForwardVersion)
{
    // Every value is fixed except CallForwardVersion, so a different number of forwards between
    // two runs can come only from that version.
    return {{"ModelName", "NT-SIM"},
            {"UserFriendlyDisplayName", "Sim phone"},
            {"Platform", "Android"},
            {"PlatformVersion", "9"},
            {"DeviceType", 0},
            {"SerialNumber", "SIMSERIAL0001"},
            {"HardWareMenuKey", 1},
            {"HardWareKey", 0},
            {"Support_Brimrail", 1},
            {"SIM_STATE", 1},
            {"SUPPORT_SYMMETRIC", 0},
            {"CallForwardVersion", callForwardVersion},
            {"Wifi_MACAddress", "02:00:5E:10:20:30"},
            {"SrcWfdSupport", 0},
            {"SrcSwmSupport", 1},
            {"SourceEncryptVersion", 2},
            {"Resolution", QVariantMap{{"Width", 1080}, {"Height", 1920}}},
            {"ApkVersion", "4.2.0.0"}};
}

// One TCP round trip. It is true only when every byte sent comes back unchanged, which shows that
// the endpoint reaches a program that answers and not merely a listening socket.
bool echoes(const QString& address, int port, const std::string& text)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
    // A short send counts as a failure, so the loop below waits only for bytes that really left.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    std::string back;
    char chunk[256];
    // TCP may split the reply, so pieces are gathered until the length matches. Each wait lasts at
    // most 3 seconds; a timeout, a receive error or the peer's close (0 bytes) clears ok and ends
    // the loop.
    while (ok && back.size() < text.size()) {
        pollfd wait{fd, POLLIN, 0};
        const ssize_t n = ::poll(&wait, 1, 3000) == 1 ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
        ok = n > 0;
        if (ok)
            back.append(chunk, size_t(n));
    }
    ::close(fd);
    return ok && back == text;
}

// Each test gets its own simulated phone, daemon and operator, brought up in that order because
// each needs the one before: the daemon is given the simulator's bus path, and the operator finds
// the daemon through the port in the environment.
class UsbRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<phonesim::PhoneSimUsbProcess>();
        ASSERT_TRUE(sim->start());
        DaemonOptions options;
        options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + sim->busPath(), "VQ_CONN_SERVICE_KEEPALIVE_MS=150"};
        daemon = startServingDaemon(options);
        // A failed ASSERT leaves SetUp at once and skips the test body, but TearDown still runs.
        // That is why TearDown checks op and device before using them.
        ASSERT_TRUE(daemon);
        ::setenv("VQ_CONN_SERVICE_PORT", std::to_string(daemon->port()).c_str(), 1);
        std::ostringstream phone;
        // Builds one plug command in which each map pairs a phone port with the echo server's
        // port, as in map=7236/<echo port>. All six phone ports lead to the same echo, so any
        // forward can be checked with echoes().
        phone << "plug name=p1,ports=1.4,suid=SUID-E2E,apptag=com.sim.app";
        for (uint32_t port : {7236u, 7246u, 6006u, 30830u, 30831u, 13701u})
            phone << ",map=" << port << "/" << echo.port();
        ASSERT_TRUE(sim->command(phone.str()));
        // The phone has to be set up before the operator starts, so that the device waits below do
        // not also have to cover the plugging in.
        ASSERT_TRUE(sim->waitFor("setup p1"));

        // The shared access object is process-wide, so the fake goes in before the operator is
        // made and TearDown takes it out again for the next test.
        DeviceMTPAccess::setShared(std::make_shared<FakeMTPAccess>());
        op = std::make_shared<ZLVConnectivityOperator>();
        op->setDelegate(&delegate);
        op->start();
        // The operator polls the library's list once a second until the first scan is in.
        ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }, 5000));
        // Being started and having a device are waited for separately, since front() on an empty
        // list would be undefined.
        ASSERT_TRUE(vqtest::spinUntil([&] { return !op->devices().empty(); }, 5000));
        device = op->devices().front();
        ASSERT_TRUE(op->openDevice(device));
    }
    void TearDown() override
    {
        if (op) {
            if (device)
                op->closeDevice(device);
            op->stop();
            // The stop is not taken as finished when the call returns. The event loop runs until
            // the state says so, and only then is the operator released.
            vqtest::spinUntil([&] { return op->state() == ZROperatorStateStopped; });
            op.reset();
        }
        DeviceMTPAccess::setShared(nullptr);
    }

    // Members are destroyed in reverse order: the daemon goes before the simulator whose bus it
    // uses, and the echo server goes last. The delegate likewise outlives the operator that was
    // given its address.
    phonesim::TcpEcho echo;
    std::unique_ptr<phonesim::PhoneSimUsbProcess> sim;
    std::unique_ptr<DaemonProcess> daemon;
    AddedDevices delegate;
    std::shared_ptr<ZLVConnectivityOperator> op;
    USBDevice::Ptr device;
};

} // namespace

TEST_F(UsbRoad, TheOperatorListsThePhoneAndAUsbEndpointReachesItsPort)
{
    EXPECT_EQ(device->suid(), QStringLiteral("SUID-E2E"));
    EXPECT_EQ(device->modelName(), QStringLiteral("NT-SIM"));
    EXPECT_GT(device->deviceHandle(), 0);
    EXPECT_GE(delegate.started, 1);

    ConnectionInfo info;
    info.setConnectionType(VeloquinConnectionTypeUSB);
    info.setUsbDevice(device);
    const std::optional<ServiceInfo> endpoint = vqtest::endpoint(info, vqtest::Forward::Connect, 7236);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->ipAddress, QStringLiteral("127.0.0.1"));
    // The local port is expected to equal the phone's port, not just to be some free one.
    EXPECT_EQ(endpoint->port, 7236);
    EXPECT_TRUE(echoes(endpoint->ipAddress, endpoint->port, "mirroring stream"));
    // Asked again, the same forward answers.
    const std::optional<ServiceInfo> again = vqtest::endpoint(info, vqtest::Forward::Connect, 7236);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, 7236);
    // Still one connection after two requests, so the second was answered by the forward already
    // open.
    EXPECT_EQ(device->openedConnections().size(), 1u);
}

TEST_F(UsbRoad, TerminalInformationOpensTheLaterChannelsForwardsThroughTheLibrary)
{
    struct Case {
        QString callForwardVersion;
        size_t forwards;
    };
    // The device is shared by both rounds. Version 30 must give 8 forwards and version 40 must
    // give 11, counted from an empty list each time.
    for (const Case& c : {Case{"30", 8}, Case{"40", 11}}) {
        SCOPED_TRACE(c.forwards);
        mctest::Channel channel(VeloquinConnectionTypeUSB);
        channel.info->setUsbDevice(device);
        // Plays the phone's successful answer into the channel. The forwards are opened on a
        // worker, so they may be counted only after it has drained.
        channel.deliver({{"TYPE", "RESP"},
                         {"MSG", "TerminalInfo"},
                         {"RESULT", 1},
                         {"PARAM", terminalInfoParam(c.callForwardVersion)}});
        ASSERT_TRUE(vqtest::workerDrained()) << "opened on the library's worker";
        const std::vector<USBConnection> opened = device->openedConnections();
        EXPECT_EQ(opened.size(), c.forwards) << "every forward the daemon accepted";
        // The channels find their endpoints open: a connect forward reaches the phone's program.
        const std::optional<ServiceInfo> idcCommands =
            vqtest::endpoint(*channel.info, vqtest::Forward::Connect, 7246);
        ASSERT_TRUE(idcCommands);
        EXPECT_TRUE(echoes(idcCommands->ipAddress, idcCommands->port, "idc"));
        EXPECT_EQ(device->openedConnections().size(), c.forwards) << "no second forward for the same port";
        // Without this the 8 forwards of the first round would still be open when the second round
        // counts its 11.
        device->closeAllConnections();
    }
}
