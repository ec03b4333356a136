// libvq_conn_lib.so against the real daemon and a simulated phone, each a
// process of its own: the application's calling order in C, the exported
// symbols, handles and items, megabytes through a TCP tunnel, a refused
// CONNECT, FFmpeg's RTP through a UDP pair, a daemon that goes away, and
// DATA messages of every length around a packet boundary, both ways.
#include "FfmpegRtp.h"
#include "LibraryStart.h"
#include "LineProcess.h"
#include "LoopbackEcho.h"
#include "PhoneSimUsbProcess.h"
#include "support/DaemonProcess.h"
#include "vq_conn_lib.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace conntest;

namespace {

constexpr int kKeepAliveMs = 150;
constexpr int kResponseTimeoutMs = 1000;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// The daemon and the simulated phone, with the library pointed at the daemon.
class ConnLibLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<phonesim::PhoneSimUsbProcess>();
        ASSERT_TRUE(sim->start());
        DaemonOptions options;
        options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + sim->busPath(),
                       "VQ_CONN_SERVICE_RESPONSE_TIMEOUT_MS=" + std::to_string(kResponseTimeoutMs),
                       "VQ_CONN_SERVICE_KEEPALIVE_MS=" + std::to_string(keepAliveMs)};
        daemon = startServingDaemon(options);
        ASSERT_TRUE(daemon);
        ::setenv("VQ_CONN_SERVICE_PORT", std::to_string(daemon->port()).c_str(), 1);
    }
    void TearDown() override { ConnlibCleanup(); }

    // A phone whose programs are the echo servers, set up with the daemon.
    void plug(const std::string& extra = {})
    {
        std::ostringstream phone;
        phone << "plug name=p1,ports=1.3,suid=SUID-LIB,apptag=com.sim.app";
        for (uint32_t port : {7236u, 7246u, 6006u})
            phone << ",map=" << port << "/" << tcpEcho.port();
        phone << extra;
        ASSERT_TRUE(sim->command(phone.str()));
        ASSERT_TRUE(sim->waitFor("setup p1"));
    }
    // Start-up, one stack, and the first scan's end.
    void startLibrary(long* stack) { ASSERT_TRUE(startLibraryStack(stack)); }
    long openDevice(long stack, const char* suid = "SUID-LIB")
    {
        unsigned char field[CONN_SUID_LENGTH] = {};
        std::memcpy(field, suid, std::strlen(suid));
        long device = 0;
        EXPECT_EQ(ConnlibDeviceOpen(stack, field, &device), CONN_STATUS_SUCCESS);
        return device;
    }

    // A forward of the phone's TCP port and a client connected to its local end.
    void openForward(long device, int phonePort, long* connection, int* fd)
    {
        CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, phonePort, 1);
        ASSERT_EQ(ConnlibConnectionOpen(device, &p, connection), CONN_STATUS_SUCCESS);
        int port = 0;
        ASSERT_EQ(ConnlibConnectionGetPort(*connection, &port), CONN_STATUS_SUCCESS);
        *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(uint16_t(port));
        ASSERT_EQ(::connect(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }

    int keepAliveMs = kKeepAliveMs;
    phonesim::TcpEcho tcpEcho;
    phonesim::UdpEcho udpEcho;
    std::unique_ptr<phonesim::PhoneSimUsbProcess> sim;
    std::unique_ptr<DaemonProcess> daemon;
};

// A phone whose bulk pipes have the parameter's maximum packet size. The
// keep-alive is out of the way: its traffic would carry along a transfer that
// waits at a packet boundary for a zero-length packet that never comes.
class ConnLibPackets : public ConnLibLive, public ::testing::WithParamInterface<int> {
protected:
    ConnLibPackets() { keepAliveMs = 60000; }
};

} // namespace

TEST_F(ConnLibLive, TheApplicationsCallingOrderInC)
{
    phonesim::LineProcess program({CONN_LIB_CALLING_ORDER_PATH}, {"VQ_CONN_SERVICE_PORT=" + std::to_string(daemon->port())});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitFor("ready", 10000));
    std::ostringstream maps;
    for (uint32_t port : {7246u, 7236u, 6006u, 30830u, 30831u})
        maps << ",map=" << port << "/" << tcpEcho.port();
    for (uint32_t port : {19000u, 19001u})
        maps << ",map=" << port << "/" << udpEcho.port();
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.3,suid=SUID-C,apptag=com.sim.app" + maps.str()));
    ASSERT_TRUE(program.command("plugged"));
    ASSERT_TRUE(program.waitFor("unplug", 30000));
    ASSERT_TRUE(sim->command("unplug p1"));
    ASSERT_TRUE(program.command("unplugged"));
    const std::optional<int> status = program.waitExit(30000);
    std::string failures;
    for (const std::string& line : program.lines())
        if (line.rfind("FAIL", 0) == 0)
            failures += line + "\n";
    EXPECT_EQ(status, std::optional<int>(0)) << failures;
    EXPECT_TRUE(failures.empty()) << failures;
    EXPECT_EQ(program.count("done 0"), 1);
}

TEST(ConnLibSymbols, OnlyTheFifteenFunctionsLeaveTheLibrary)
{
    const std::string command = std::string("nm -D --defined-only ") + CONN_LIB_PATH;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name)
            symbols.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    const std::set<std::string> expected{
        "ConnlibStartup",          "ConnlibCleanup",         "ConnlibGetDeviceList",
        "ConnlibGetDeviceListFree", "ConnlibStackOpen",       "ConnlibStackClose",
        "ConnlibStackRegisterNotification", "ConnlibDeviceOpen", "ConnlibDeviceClose",
        "ConnlibConnectionOpen",   "ConnlibConnectionClose", "ConnlibConnectionGetIpAddr",
        "ConnlibConnectionGetPort", "ConnlibConnectionGetClientIpAddr", "ConnlibConnectionGetClientPort",
    };
    EXPECT_EQ(symbols, expected);
}

TEST_F(ConnLibLive, HandlesNameOneItemEachAndGoWithTheirItems)
{
    plug();
    long stack = 0;
    startLibrary(&stack);
    EXPECT_EQ(stack, 1);
    const long device = openDevice(stack);
    EXPECT_EQ(device, 2);
    CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, 7236, 1);
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &p, &connection), CONN_STATUS_SUCCESS);
    EXPECT_EQ(connection, 3);

    // A handle of another kind names nothing of the kind asked for.
    CONN_NOTIFICATION_PARAM n{1, 1, 24, 1, CONN_NOTI_CATEGORY_DEVICE, 0, nullptr};
    EXPECT_EQ(ConnlibStackRegisterNotification(device, &n), CONN_ERROR_NOT_FOUND);
    long other = 0;
    EXPECT_EQ(ConnlibConnectionOpen(stack, &p, &other), CONN_ERROR_NO_MEMORY);
    // A failed open used a handle no look-up finds.
    EXPECT_EQ(ConnlibConnectionOpen(openDevice(stack, "NO-SUCH-PHONE"), &p, &other), CONN_ERROR_FAILURE);
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(5, &port), CONN_ERROR_FAILURE);
    // A device handle on a stack that does not exist: opened, but no connection on it.
    const long orphan = openDevice(99);
    EXPECT_EQ(orphan, 7) << "4 and 6 went to the connections that failed";
    EXPECT_EQ(ConnlibConnectionOpen(orphan, &p, &other), CONN_ERROR_FAILURE);

    // Closing the stack frees its device handles and their connections, unknown to the daemon.
    EXPECT_EQ(ConnlibStackClose(stack), CONN_STATUS_SUCCESS);
    EXPECT_EQ(ConnlibConnectionGetPort(connection, &port), CONN_ERROR_FAILURE);
    ConnlibConnectionClose(connection);
    ConnlibDeviceClose(device);
    ConnlibDeviceClose(orphan);

    // Handles start at 1 again after a clean-up.
    ConnlibCleanup();
    startLibrary(&stack);
    EXPECT_EQ(stack, 1);
}

// The phone answers a tunnel open only after the device handle it was opened on
// is gone: the open fails, and the daemon keeps no forward nothing could close.
TEST_F(ConnLibLive, AnOpenWhoseDeviceHandleWentMeanwhileFailsAndLeavesNoForward)
{
    plug(",holdopen=1");
    long stack = 0;
    startLibrary(&stack);
    const long device = openDevice(stack);
    CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, 7236, 1);
    long connection = 0;
    long status = CONN_STATUS_SUCCESS;
    std::thread opener([&] { status = ConnlibConnectionOpen(device, &p, &connection); });
    const std::optional<std::string> held = sim->waitForPrefix("open held p1 ");
    ConnlibDeviceClose(device);
    ASSERT_TRUE(sim->command("answer p1"));
    opener.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(status, CONN_ERROR_FAILURE);
    EXPECT_EQ(connection, 0);
    const std::string cfgId = held->substr(held->rfind(' ') + 1);
    EXPECT_TRUE(sim->waitFor("untunnel p1 " + cfgId)) << "the daemon closed the forward with the phone";
}

TEST_F(ConnLibLive, MegabytesPassBothWaysByteExact)
{
    plug();
    long stack = 0;
    startLibrary(&stack);
    const long device = openDevice(stack);
    CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, 7236, 1);
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &p, &connection), CONN_STATUS_SUCCESS);
    int port = 0;
    ASSERT_EQ(ConnlibConnectionGetPort(connection, &port), CONN_STATUS_SUCCESS);

    std::vector<uint8_t> sent(4 << 20);
    std::mt19937 random(7);
    for (uint8_t& b : sent)
        b = uint8_t(random());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(uint16_t(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::thread writer([&] {
        size_t offset = 0;
        while (offset < sent.size()) {
            const ssize_t n = ::send(fd, sent.data() + offset, std::min<size_t>(65536, sent.size() - offset), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            offset += size_t(n);
        }
    });
    std::vector<uint8_t> received;
    received.reserve(sent.size());
    std::vector<uint8_t> chunk(65536);
    while (received.size() < sent.size()) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1)
            break;
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0)
            break;
        received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
    writer.join();
    ::close(fd);
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the echo came back changed";
    ConnlibConnectionClose(connection);
}

TEST_P(ConnLibPackets, DataMessagesOfEveryLengthAroundAPacketBoundaryPassBothWays)
{
    const int packet = GetParam();
    plug(",packet=" + std::to_string(packet));
    long stack = 0;
    startLibrary(&stack);
    const long device = openDevice(stack);
    long connection = 0;
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(openForward(device, 7236, &connection, &fd));

    // A DATA message is its 56-byte head and the payload, 4095 bytes at most
    // either way. One payload at a time goes to the phone's echo and back, so
    // each length is one message from the daemon and one from the phone.
    constexpr int kDataHead = 56;
    std::vector<int> lengths;
    for (int boundary = packet; boundary <= 4096; boundary += packet) {
        for (int length : {boundary - 1, boundary, boundary + 1}) {
            if (length > kDataHead && length <= 4095)
                lengths.push_back(length);
        }
    }
    uint8_t fill = 0;
    for (int length : lengths) {
        std::vector<uint8_t> sent(size_t(length - kDataHead));
        for (uint8_t& b : sent)
            b = ++fill;
        ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size()));
        std::vector<uint8_t> received;
        while (received.size() < sent.size()) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 3000) != 1)
                break;
            uint8_t chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.insert(received.end(), chunk, chunk + n);
        }
        ASSERT_EQ(received.size(), sent.size())
            << "the " << length << "-byte DATA message to the phone or its echo back stopped, with "
            << packet << "-byte packets";
        ASSERT_TRUE(received == sent) << "the " << length << "-byte message's echo came back changed";
    }
    ::close(fd);
    ConnlibConnectionClose(connection);
}

INSTANTIATE_TEST_SUITE_P(FullHighAndSuperSpeed, ConnLibPackets, ::testing::Values(64, 512, 1024));

TEST_F(ConnLibLive, ARefusedConnectResetsTheLocalClient)
{
    // The phone's program for this port is not running: the phone refuses the stream.
    plug(",map=5000/" + std::to_string(freeLoopbackPort()));
    long stack = 0;
    startLibrary(&stack);
    const long device = openDevice(stack);
    long connection = 0;
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(openForward(device, 5000, &connection, &fd));
    pollfd wait{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 5000), 1);
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), -1);
    EXPECT_EQ(std::error_code(errno, std::generic_category()), std::errc::connection_reset);
    ::close(fd);
    const std::optional<std::string> refused = sim->waitForPrefix("connect p1 ");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("refused"), std::string::npos);
}

TEST_F(ConnLibLive, RealRtpPassesThroughAUdpPairInOrder)
{
    // The media packets (MPEG-TS, payload type 33); the sender reports belong to the RTCP port.
    std::vector<std::vector<uint8_t>> packets = ffmpegRtpPackets(60);
    packets.erase(std::remove_if(packets.begin(), packets.end(),
                                 [](const std::vector<uint8_t>& p) { return p.size() < 12 || (p[1] & 0x7F) != 33; }),
                  packets.end());
    ASSERT_GT(packets.size(), 20u) << "FFmpeg made no RTP";
    plug();
    long stack = 0;
    startLibrary(&stack);
    const long device = openDevice(stack);
    const uint16_t pairPort = freeLoopbackPort();
    const uint16_t clientPort = freeLoopbackPort();
    CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_BIDIRECTIONAL, CONN_PROTOCOL_UDP, pairPort, 0, clientPort);
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &p, &connection), CONN_STATUS_SUCCESS);
    // Where the phone's sender puts its datagrams: the phone's socket of the pair.
    const std::optional<std::string> tunnel = sim->waitForPrefix("tunnel p1 ");
    ASSERT_TRUE(tunnel);
    const uint16_t phoneSocket = uint16_t(std::stoul(tunnel->substr(tunnel->rfind(' ') + 1)));

    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = loopback(clientPort);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(phoneSocket);
    std::vector<std::vector<uint8_t>> received;
    std::vector<uint8_t> datagram(65536);
    for (const std::vector<uint8_t>& packet : packets) {
        ASSERT_EQ(::sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(packet.size()));
        // Paced as a stream is: the next goes once this one arrived.
        pollfd wait{receiver, POLLIN, 0};
        if (::poll(&wait, 1, 3000) != 1)
            break;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(receiver, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_GT(n, 0);
        EXPECT_EQ(ntohs(from.sin_port), pairPort) << "from the pair's desktop port";
        received.emplace_back(datagram.begin(), datagram.begin() + n);
    }
    ::close(sender);
    ::close(receiver);
    ASSERT_EQ(received.size(), packets.size());
    EXPECT_TRUE(received == packets) << "each datagram whole, none merged or split, in order";
    for (size_t i = 1; i < received.size(); ++i) {
        const uint16_t previous = uint16_t(received[i - 1][2] << 8 | received[i - 1][3]);
        const uint16_t next = uint16_t(received[i][2] << 8 | received[i][3]);
        EXPECT_EQ(uint16_t(previous + 1), next) << "RTP sequence at " << i;
    }
    ConnlibConnectionClose(connection);
}

TEST_F(ConnLibLive, WithoutTheDaemonNothingStartsAndAStackLosesItsLink)
{
    plug();
    long stack = 0;
    startLibrary(&stack);
    const long device = openDevice(stack);
    daemon->signal(SIGTERM);
    ASSERT_TRUE(daemon->waitExit(5000));
    CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, 7236, 1);
    long connection = 0;
    long status = CONN_STATUS_SUCCESS;
    // The link notices on its next read; bounded.
    for (int i = 0; i < 100; ++i) {
        status = ConnlibConnectionOpen(device, &p, &connection);
        if (status == CONN_ERROR_INVALID_PARAMETER)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, CONN_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ConnlibStackClose(stack), CONN_STATUS_SUCCESS) << "closing needs no link";
    ConnlibCleanup();

    EXPECT_EQ(ConnlibStartup(), CONN_ERROR_FAILURE);
    CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    EXPECT_EQ(ConnlibGetDeviceList(&list, &count), CONN_ERROR_NOT_STARTED);
}
