// The daemon's forwarding in the test process: the test plays the phone by
// posting its messages as the read thread would and reading what the daemon
// queued for it, and plays the desktop's programs with loopback sockets. The
// local service runs on a free port with its completion thread.
#include "modules/conn_daemon/connsvc_data.h"
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_service_dump.h"
#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/conn_daemon/connsvc_usb_session.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"
#include "support/DaemonProcess.h"

#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include "SocketCuts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace conntest;

namespace {

constexpr int kWaitMs = 2000;

// A claimed interface that takes every transfer and completes none.
class QuietInterface final : public ConnsvcUsbInterface {
public:
    long ReadPipeAsync(uint8_t*, uint32_t, ConnsvcUsbCompletion) override { return 0; }
    long WritePipeAsync(const uint8_t*, uint32_t, ConnsvcUsbCompletion) override { return 0; }
    void Close() override {}
    uint8_t BulkInPipe() const override { return 0x81; }
    uint8_t BulkOutPipe() const override { return 0x01; }
};

std::vector<uint8_t> text(const std::string& s, size_t field)
{
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.resize(field, 0);
    return bytes;
}

void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A phone request: "CONN", id, length (filled in), type 1, RequestId, then the body words.
std::vector<uint8_t> phoneRequest(uint32_t messageId, uint32_t requestId, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'};
    putU32(bytes, messageId);
    putU32(bytes, uint32_t(20 + body.size()));
    putU32(bytes, 1);
    putU32(bytes, requestId);
    append(bytes, body);
    return bytes;
}

std::vector<uint8_t> openBody(uint32_t cfgId, uint32_t operation, uint32_t protocol, uint32_t port,
                              uint32_t dynamicPort = 0, uint32_t clientPort = 0)
{
    std::vector<uint8_t> body;
    putU32(body, cfgId);
    append(body, text("phone-suid", 64));
    body.push_back(1);  // Type
    body.push_back(1);  // Rev
    body.push_back(28); // Size
    body.push_back(0);
    for (uint32_t v : {operation, 4u, protocol, port, dynamicPort, clientPort})
        putU32(body, v);
    return body;
}

std::vector<uint8_t> connectBody(uint32_t cfgId, const std::string& address, uint32_t port)
{
    std::vector<uint8_t> body;
    putU32(body, cfgId);
    append(body, text(address, 16));
    putU32(body, port);
    return body;
}

// A phone DATA request with its payload behind the 56-byte head.
std::vector<uint8_t> phoneData(uint32_t requestId, uint32_t protocol, uint32_t cfgId, uint32_t srcPort,
                               uint32_t destPort, const std::string& payload)
{
    std::vector<uint8_t> body;
    for (uint32_t v : {protocol, cfgId, 4u, srcPort, destPort, 0u, 0u, 56u, uint32_t(payload.size())})
        putU32(body, v);
    body.insert(body.end(), payload.begin(), payload.end());
    return phoneRequest(5, requestId, body);
}

std::vector<uint8_t> phoneResponse(uint32_t messageId, uint32_t requestId, uint32_t status,
                                   const std::vector<uint8_t>& body = {})
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'};
    putU32(bytes, messageId);
    putU32(bytes, uint32_t(24 + body.size()));
    putU32(bytes, 2);
    putU32(bytes, requestId);
    putU32(bytes, status);
    append(bytes, body);
    return bytes;
}

// The phone's answer accepting the daemon's CONNECT: its side of the stream is 127.0.0.1:5555.
std::vector<uint8_t> connectAccepted(uint32_t requestId, uint32_t cfgId)
{
    std::vector<uint8_t> body;
    putU32(body, 0);
    putU32(body, cfgId);
    append(body, text("127.0.0.1", 16));
    putU32(body, 5555);
    return phoneResponse(3, requestId, 0, body);
}

// The phone's answer to the daemon's DATA request of this length.
std::vector<uint8_t> dataAnswer(uint32_t requestId, uint32_t messageLength)
{
    std::vector<uint8_t> body;
    putU32(body, messageLength);
    putU32(body, 0);
    return phoneResponse(5, requestId, 0, body);
}

std::string payloadOf(const std::vector<uint8_t>& data)
{
    const uint32_t offset = getU32(data, 48);
    const uint32_t length = getU32(data, 52);
    return std::string(data.begin() + offset, data.begin() + offset + length);
}

class UdpPeer {
public:
    explicit UdpPeer(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(port);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        timeval t{0, 500000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~UdpPeer() { ::close(m_fd); }
    uint16_t port() const { return m_port; }
    void sendTo(uint16_t port, const std::string& bytes)
    {
        sockaddr_in a = address(port);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram and its sender's port; empty on time-out.
    std::string receive(uint16_t* from = nullptr)
    {
        char buffer[65536];
        sockaddr_in a{};
        socklen_t length = sizeof a;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &length);
        if (n < 0)
            return {};
        if (from)
            *from = ntohs(a.sin_port);
        return std::string(buffer, size_t(n));
    }

private:
    static sockaddr_in address(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    int m_fd = -1;
    uint16_t m_port = 0;
};

class ConnsvcForward : public ::testing::Test {
protected:
    void SetUp() override
    {
        _CONNSVC_SETTINGS& s = g_ConnsvcGlobal.Settings;
        Connsvc_Settings_ConfigRead(&s);
        s.MainListenPort = freeLoopbackPort();
        s.ConnectionOpenTimeoutMS = 300;
        allowedTcp = freeLoopbackPort();
        allowedTcp2 = freeLoopbackPort();
        allowedUdp = freeUdpPort();
        allowedUdp2 = freeUdpPort();
        s.PhoneForwardPorts = {allowedTcp, allowedTcp2, allowedUdp, allowedUdp2};
        ASSERT_EQ(Connsvc_Service_Init(), 0);
        g_ConnsvcGlobal.Usb.UsbState = CONNSVC_USB_STATE_RUNNING;

        ASSERT_EQ(Connsvc_USB_DeviceNew("\\\\?\\USB#VID_3f7c&PID_4100&LID_0x01130000&INB_0x00&", &device), 0);
        Connsvc_USB_QueuesResize(*device, s.UsbWriteQueueSize, s.UsbReadQueueSize);
        auto context = std::make_shared<_IOUSBInterfaceContext>();
        context->Interface = std::make_shared<QuietInterface>();
        device->hDevice = context;
        device->DeviceState = CONNSVC_USB_DEVICE_STATE_STABLE;
        std::strcpy(device->Suid, "SUID-FWD");
        std::lock_guard<std::mutex> lock(g_ConnsvcGlobal.Usb.UsbDeviceListLock);
        g_ConnsvcGlobal.Usb.UsbDeviceList.push_back(device);
    }
    void TearDown() override
    {
        Connsvc_USB_DeviceClose(device);
        Connsvc_Service_Deinit();
        device.reset();
    }

    static uint16_t freeUdpPort()
    {
        UdpPeer probe;
        return probe.port();
    }

    // How many rules the daemon holds, read under its lock: its threads change them.
    size_t tcpRules()
    {
        std::lock_guard<std::mutex> lock(device->TcpConfigListLock);
        return device->TcpConfigList.size();
    }
    size_t udpRules()
    {
        std::lock_guard<std::mutex> lock(device->UdpConfigListLock);
        return device->UdpConfigList.size();
    }
    // As the read thread hands it to dispatch.
    void post(const std::vector<uint8_t>& message)
    {
        Connsvc_USB_OnReadPost(device, message.data(), uint32_t(message.size()));
    }
    // The next message the daemon queued for the phone; empty when none came in time.
    std::vector<uint8_t> toPhone(int timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::vector<uint8_t> bytes(65536);
        for (;;) {
            uint32_t length = 0;
            if (Connsvc_USB_QueuePullMsg(*device, device->UsbWriteQueue, device->UsbWriteQueueLock, bytes.data(),
                                         int(bytes.size()), &length)
                == 0) {
                bytes.resize(length);
                return bytes;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The daemon's answer to the phone's request, past any datagram a flow's
    // socket forwarded meanwhile: its port was free for other programs on the
    // machine to send to a moment before (a call's audio, say).
    std::vector<uint8_t> answerTo(uint32_t requestId)
    {
        for (int stray = 0; stray < 100; ++stray) {
            std::vector<uint8_t> message = toPhone();
            if (message.empty() || (getU32(message, 12) == 2 && getU32(message, 16) == requestId))
                return message;
        }
        return {};
    }
    // A TCP listen rule the phone opened and one local client on it, forwarding: the
    // phone side of the stream is 127.0.0.1:5555.
    void openStream(RawClient& client, uint32_t cfgId, uint32_t* connectionId)
    {
        post(phoneRequest(20, 900, openBody(cfgId, 1, 6, allowedTcp)));
        const std::vector<uint8_t> open = toPhone();
        ASSERT_EQ(open.size(), 36u);
        ASSERT_EQ(getU32(open, 20), 0u) << "status";
        ASSERT_TRUE(client.connect(uint16_t(getU32(open, 28))));
        const std::vector<uint8_t> connect = toPhone();
        ASSERT_EQ(connect.size(), 44u);
        *connectionId = getU32(connect, 40);
        post(connectAccepted(getU32(connect, 16), cfgId));
    }

    uint16_t allowedTcp = 0;
    uint16_t allowedTcp2 = 0;
    uint16_t allowedUdp = 0;
    uint16_t allowedUdp2 = 0;
    ConnsvcUsbDevicePtr device;
};

} // namespace

TEST_F(ConnsvcForward, APhoneListenRuleCarriesAStreamBothWaysAndThePhoneClosesIt)
{
    post(phoneRequest(20, 0x51, openBody(77, 1, 6, allowedTcp)));
    std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N', // Signature
        20, 0, 0, 0,        // MessageId: CONNECTIONOPEN
        36, 0, 0, 0,        // MessageLength
        2, 0, 0, 0,         // MessageType: response
        0x51, 0, 0, 0,      // RequestId, echoed
        0, 0, 0, 0,         // Status
        77, 0, 0, 0,        // CfgId: the phone's
    };
    putU32(expected, allowedTcp); // ResponsePort: the port bound on the desktop
    putU32(expected, 0);          // ResponseClientPort
    EXPECT_EQ(toPhone(), expected);

    RawClient client;
    ASSERT_TRUE(client.connect(allowedTcp));
    const std::vector<uint8_t> connect = toPhone();
    ASSERT_EQ(connect.size(), 44u);
    const uint32_t streamId = getU32(connect, 40);
    expected = {
        'C', 'O', 'N', 'N', // Signature
        3, 0, 0, 0,         // MessageId: CONNECT
        44, 0, 0, 0,        // MessageLength
        1, 0, 0, 0,         // MessageType: request
    };
    putU32(expected, getU32(connect, 16)); // RequestId: the daemon's next
    putU32(expected, 77);                  // CfgId
    append(expected, text("", 16));        // IpAddr: empty
    putU32(expected, streamId);            // Port: the stream's ConnectionId
    EXPECT_EQ(connect, expected);
    EXPECT_GE(streamId, 1000u);

    // Bytes sent before the phone accepts wait in the socket and are not lost.
    ASSERT_TRUE(client.sendAll({'e', 'a', 'r', 'l', 'y'}));
    post(connectAccepted(getU32(connect, 16), 77));

    const std::vector<uint8_t> data = toPhone();
    ASSERT_EQ(data.size(), 61u);
    expected = {
        'C', 'O', 'N', 'N', // Signature
        5, 0, 0, 0,         // MessageId: DATA
        61, 0, 0, 0,        // MessageLength
        1, 0, 0, 0,         // MessageType: request
    };
    putU32(expected, getU32(data, 16)); // RequestId
    putU32(expected, 6);                // Protocol
    putU32(expected, 77);               // CfgId
    putU32(expected, 4);                // IpFamily
    putU32(expected, streamId);         // SrcPort: the stream's id
    putU32(expected, 5555);             // DestPort: the phone's side
    putU32(expected, allowedTcp);       // RequestPort: the rule's Port
    putU32(expected, allowedTcp);       // ResponsePort: the rule's
    putU32(expected, 56);               // DataOffset
    putU32(expected, 5);                // DataLength
    append(expected, {'e', 'a', 'r', 'l', 'y'});
    EXPECT_EQ(data, expected);
    post(dataAnswer(getU32(data, 16), 61));

    post(phoneData(0x61, 6, 77, 5555, streamId, "world"));
    auto got = client.readExact(5);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), "world");
    expected = {
        'C', 'O', 'N', 'N', // Signature
        5, 0, 0, 0,         // MessageId: DATA
        32, 0, 0, 0,        // MessageLength
        2, 0, 0, 0,         // MessageType: response
        0x61, 0, 0, 0,      // RequestId, echoed
        0, 0, 0, 0,         // Status: written
        61, 0, 0, 0,        // MessageLength of the request answered
        0, 0, 0, 0,         // NwError
    };
    EXPECT_EQ(toPhone(), expected);

    // DATA that names the rule but another stream reaches nothing and is not answered.
    post(phoneData(0x62, 6, 77, 5555, streamId + 1, "astray"));
    post(phoneData(0x63, 6, 78, 5555, streamId, "astray"));
    EXPECT_TRUE(client.silentFor(100));
    EXPECT_TRUE(toPhone(100).empty());

    post(phoneRequest(4, 0x71, connectBody(77, "127.0.0.1", streamId)));
    EXPECT_TRUE(client.closedByPeer());
    expected = {
        'C', 'O', 'N', 'N', // Signature
        4, 0, 0, 0,         // MessageId: DISCONNECT
        24, 0, 0, 0,        // MessageLength
        2, 0, 0, 0,         // MessageType: response
        0x71, 0, 0, 0,      // RequestId, echoed
        0, 0, 0, 0,         // Status
    };
    EXPECT_EQ(toPhone(), expected);
    // Unknown now: Status 1.
    post(phoneRequest(4, 0x72, connectBody(77, "127.0.0.1", streamId)));
    EXPECT_EQ(getU32(toPhone(), 20), 1u);
}

TEST_F(ConnsvcForward, ThePhonesDataReachesAClientThatReadsSlowlyWholeAndInOrder)
{
    RawClient client;
    uint32_t streamId = 0;
    ASSERT_NO_FATAL_FAILURE(openStream(client, 77, &streamId));
    // Small buffers at both ends of the stream: the daemon's writes meet a full socket.
    streamcuts::shrinkBuffers(client.fd());
    streamcuts::shrinkBuffers(streamcuts::otherEndInProcess(client.fd()));
    streamcuts::SlowReader reader(::dup(client.fd()));
    std::string expected;
    for (uint32_t i = 0; i < 24; ++i) {
        std::string payload(3000, char('a' + i % 26));
        payload[0] = char(i);
        expected += payload;
        // As the phone does, each DATA waits for its answer, which comes once it is written.
        post(phoneData(0x100 + i, 6, 77, 5555, streamId, payload));
        ASSERT_EQ(getU32(answerTo(0x100 + i), 20), 0u) << "DATA " << i;
    }
    ASSERT_TRUE(reader.waitFor(expected.size()));
    EXPECT_TRUE(reader.bytes() == expected) << reader.size() << " of " << expected.size() << " bytes";
}

TEST_F(ConnsvcForward, DataForAStreamStillWaitingForItsClientIsDroppedAndLeavesTheStreamWorking)
{
    post(phoneRequest(20, 0x53, openBody(79, 1, 6, allowedTcp)));
    ASSERT_EQ(toPhone().size(), 36u);
    // The stream the rule keeps for its next client; ids are handed out in turn,
    // so a phone can name it before any client came.
    uint32_t waiting = 0;
    {
        const ConnsvcTcpConfigPtr rule = Connsvc_Data_Tcp_ConfigFind(device, 79);
        ASSERT_TRUE(rule);
        std::lock_guard<std::mutex> lock(rule->ConnTcpListLock);
        ASSERT_EQ(rule->ConnTcpList.size(), 1u);
        waiting = rule->ConnTcpList.front()->ConnectionId;
    }
    post(phoneData(0x64, 6, 79, 5555, waiting, "too early"));
    EXPECT_TRUE(toPhone(100).empty()) << "not answered: the stream has no client yet";

    RawClient client;
    ASSERT_TRUE(client.connect(allowedTcp));
    const std::vector<uint8_t> connect = toPhone();
    ASSERT_EQ(connect.size(), 44u);
    ASSERT_EQ(getU32(connect, 40), waiting);
    post(phoneData(0x65, 6, 79, 5555, waiting, "not yet")); // before the phone accepted: dropped too
    EXPECT_TRUE(toPhone(100).empty());
    post(connectAccepted(getU32(connect, 16), 79));

    post(phoneData(0x66, 6, 79, 5555, waiting, "hello"));
    const auto got = client.readExact(5);
    ASSERT_TRUE(got) << "the phone's bytes reach the client";
    EXPECT_EQ(std::string(got->begin(), got->end()), "hello");
    const std::vector<uint8_t> answer = toPhone();
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(getU32(answer, 4), 5u) << "DATA response";
    EXPECT_EQ(getU32(answer, 16), 0x66u);
    EXPECT_EQ(getU32(answer, 20), 0u);
    EXPECT_TRUE(client.silentFor(100)) << "nothing of the dropped requests";
}

TEST_F(ConnsvcForward, PhoneOpensAreRefusedWithAStatusAndLeaveNoRule)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        uint32_t status;
    };
    const uint16_t forbidden = freeLoopbackPort();
    const Case cases[] = {
        {"a desktop port outside the list", phoneRequest(20, 1, openBody(80, 1, 6, forbidden)), 8},
        {"a UDP pair whose desktop port is outside the list", phoneRequest(20, 2, openBody(81, 3, 17, allowedUdp, 0, forbidden)), 8},
        {"TCP both ways", phoneRequest(20, 3, openBody(82, 3, 6, allowedTcp)), 6},
        {"an unknown operation", phoneRequest(20, 4, openBody(83, 7, 17, allowedUdp)), 6},
        {"an unknown protocol", phoneRequest(20, 5, openBody(84, 1, 1, allowedTcp)), 6},
        {"a record cut short", phoneRequest(20, 6, std::vector<uint8_t>(40, 0)), 1},
    };
    for (const Case& c : cases) {
        post(c.request);
        const std::vector<uint8_t> answer = toPhone();
        ASSERT_GE(answer.size(), 24u) << c.what;
        EXPECT_EQ(getU32(answer, 4), 20u) << c.what;
        EXPECT_EQ(getU32(answer, 20), c.status) << c.what;
    }
    EXPECT_EQ(tcpRules(), 0u);
    EXPECT_EQ(udpRules(), 0u);
    RawClient probe;
    EXPECT_FALSE(probe.connect(forbidden)) << "nothing listens on a refused port";

    // An id that names a rule of the other protocol would leave one of them unreachable.
    post(phoneRequest(20, 7, openBody(85, 1, 6, allowedTcp)));
    EXPECT_EQ(getU32(toPhone(), 20), 0u);
    post(phoneRequest(20, 8, openBody(85, 1, 17, allowedUdp)));
    EXPECT_EQ(getU32(toPhone(), 20), 1u);
    EXPECT_EQ(udpRules(), 0u);
    // The same open again replaces the rule and keeps the id.
    post(phoneRequest(20, 9, openBody(85, 1, 6, allowedTcp)));
    const std::vector<uint8_t> again = toPhone();
    EXPECT_EQ(getU32(again, 20), 0u);
    EXPECT_EQ(getU32(again, 24), 85u);
    EXPECT_EQ(tcpRules(), 1u);
    // CfgId 0 takes the daemon's next id, which the answer tells.
    post(phoneRequest(20, 10, openBody(0, 2, 17, allowedUdp)));
    const std::vector<uint8_t> counted = toPhone();
    EXPECT_EQ(getU32(counted, 20), 0u);
    EXPECT_GE(getU32(counted, 24), 1000u);

    // CONNECTIONCLOSE: the UDP rule after the TCP look-up missed, then an id that is gone.
    std::vector<uint8_t> close = text("phone-suid", 64);
    putU32(close, getU32(counted, 24));
    post(phoneRequest(21, 11, close));
    EXPECT_EQ(getU32(toPhone(), 20), 0u);
    EXPECT_EQ(udpRules(), 0u);
    post(phoneRequest(21, 12, close));
    EXPECT_EQ(getU32(toPhone(), 20), 1u);
}

TEST_F(ConnsvcForward, APhoneConnectConnectsWithoutHoldingTheReadThread)
{
    // The desktop server the phone's connect rule reaches.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor server(io, {boost::asio::ip::address_v4::loopback(), allowedTcp});
    post(phoneRequest(20, 1, openBody(90, 2, 6, allowedTcp)));
    const std::vector<uint8_t> open = toPhone();
    EXPECT_EQ(getU32(open, 20), 0u);
    EXPECT_EQ(getU32(open, 28), 0u) << "a connect rule reports no port";

    const auto before = std::chrono::steady_clock::now();
    post(phoneRequest(3, 0x33, connectBody(90, "10.0.0.2", 4242)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    boost::asio::ip::tcp::socket accepted(io);
    server.accept(accepted);
    const timeval bounded{2, 0};
    ::setsockopt(accepted.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bounded, sizeof bounded);
    const std::vector<uint8_t> answer = toPhone();
    ASSERT_EQ(answer.size(), 52u);
    std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N', // Signature
        3, 0, 0, 0,         // MessageId: CONNECT
        52, 0, 0, 0,        // MessageLength
        2, 0, 0, 0,         // MessageType: response
        0x33, 0, 0, 0,      // RequestId, echoed
        0, 0, 0, 0,         // Status
        0, 0, 0, 0,         // NwError
        90, 0, 0, 0,        // CfgId
    };
    append(expected, text("127.0.0.1", 16)); // IpAddr: DataListenAddr
    putU32(expected, getU32(answer, 48));     // Port: the stream's ConnectionId
    EXPECT_EQ(answer, expected);
    const uint32_t streamId = getU32(answer, 48);

    boost::asio::write(accepted, boost::asio::buffer(std::string("from desktop")));
    const std::vector<uint8_t> data = toPhone();
    EXPECT_EQ(getU32(data, 32), streamId) << "SrcPort";
    EXPECT_EQ(getU32(data, 36), 4242u) << "DestPort: the phone's side";
    EXPECT_EQ(payloadOf(data), "from desktop");

    // Three DATA requests, then the phone's DISCONNECT: all three are written and answered, then it closes.
    for (uint32_t i = 0; i < 3; ++i)
        post(phoneData(0x40 + i, 6, 90, 4242, streamId, "part" + std::to_string(i)));
    post(phoneRequest(4, 0x50, connectBody(90, "10.0.0.2", streamId)));
    std::string received;
    boost::system::error_code error;
    char chunk[64];
    for (int i = 0; i < 20 && !error; ++i) {
        const size_t n = accepted.read_some(boost::asio::buffer(chunk), error);
        received.append(chunk, n);
    }
    EXPECT_EQ(received, "part0part1part2");
    EXPECT_EQ(error, boost::asio::error::eof);
    int dataAnswers = 0;
    int disconnectAnswers = 0;
    for (std::vector<uint8_t> m = toPhone(); !m.empty(); m = toPhone(200)) {
        dataAnswers += getU32(m, 4) == 5 && getU32(m, 20) == 0;
        disconnectAnswers += getU32(m, 4) == 4 && getU32(m, 20) == 0;
    }
    EXPECT_EQ(dataAnswers, 3);
    EXPECT_EQ(disconnectAnswers, 1);

    // A CONNECT to a port nobody serves: status 4 and the system's number for "refused".
    server.close();
    post(phoneRequest(3, 0x34, connectBody(90, "10.0.0.2", 4243)));
    const std::vector<uint8_t> refused = toPhone();
    EXPECT_EQ(getU32(refused, 20), 4u);
    EXPECT_EQ(int32_t(getU32(refused, 24)), ECONNREFUSED);
    EXPECT_EQ(getU32(refused, 48), 0u);
    // A CONNECT for a rule that listens, or for no rule, connects nowhere.
    post(phoneRequest(20, 2, openBody(91, 1, 6, allowedTcp)));
    toPhone();
    post(phoneRequest(3, 0x35, connectBody(91, "10.0.0.2", 1)));
    EXPECT_EQ(getU32(toPhone(), 20), 6u);
    post(phoneRequest(3, 0x36, connectBody(92, "10.0.0.2", 1)));
    EXPECT_EQ(getU32(toPhone(), 20), 1u);
}

TEST_F(ConnsvcForward, ARefusedConnectResetsTheLocalClient)
{
    post(phoneRequest(20, 1, openBody(95, 1, 6, allowedTcp)));
    toPhone();
    RawClient client;
    ASSERT_TRUE(client.connect(allowedTcp));
    const std::vector<uint8_t> connect = toPhone();
    std::vector<uint8_t> body;
    putU32(body, 111);
    putU32(body, 95);
    append(body, text("", 16));
    putU32(body, 0);
    post(phoneResponse(3, getU32(connect, 16), 4, body));
    char byte;
    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kWaitMs), 1);
    EXPECT_EQ(::recv(client.fd(), &byte, 1, 0), -1);
    EXPECT_EQ(std::error_code(errno, std::generic_category()), std::errc::connection_reset);
}

TEST_F(ConnsvcForward, ALocalCloseIsTheDaemonsDisconnectAndLaterDataFindsNoStream)
{
    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 96, &streamId);
    client.close();
    const std::vector<uint8_t> disconnect = toPhone();
    std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N', // Signature
        4, 0, 0, 0,         // MessageId: DISCONNECT
        44, 0, 0, 0,        // MessageLength
        1, 0, 0, 0,         // MessageType: request
    };
    putU32(expected, getU32(disconnect, 16)); // RequestId
    putU32(expected, 96);                     // CfgId
    append(expected, text("127.0.0.1", 16));  // IpAddr: the phone's side
    putU32(expected, 5555);                   // Port: the phone's side
    EXPECT_EQ(disconnect, expected);
    post(phoneResponse(4, getU32(disconnect, 16), 0));
    post(phoneData(0x77, 6, 96, 5555, streamId, "late"));
    EXPECT_TRUE(toPhone(150).empty()) << "no DATA response";
}

TEST_F(ConnsvcForward, ReadingPausesAboveTheHighMarkAndResumesAtTheLowMark)
{
    struct Case {
        uint32_t low;
        int answersToResume;
    };
    // Each DATA is 156 bytes (100 of payload); reading stops above 1000 - 156 = 844
    // unanswered bytes, so after 6 requests (936 bytes). Three answers leave 468.
    for (const Case c : {Case{468, 3}, Case{467, 4}}) {
        SCOPED_TRACE(c.low);
        {
            std::lock_guard<std::mutex> lock(device->ConfigurationLock);
            device->Configuration.SocketBufferSize = 156;
            device->Configuration.UsbTcpSendingBytesHigh = 1000;
            device->Configuration.UsbTcpSendingBytesLow = c.low;
        }
        RawClient client;
        uint32_t streamId = 0;
        openStream(client, 97, &streamId);
        std::vector<uint8_t> sent(3000);
        for (size_t i = 0; i < sent.size(); ++i)
            sent[i] = uint8_t(i * 7 + c.low);
        ASSERT_TRUE(client.sendAll(sent));

        std::vector<uint32_t> pending;
        std::string arrived;
        auto take = [&](int timeoutMs) {
            std::vector<uint8_t> m = toPhone(timeoutMs);
            if (m.empty())
                return false;
            EXPECT_EQ(getU32(m, 4), 5u);
            pending.push_back(getU32(m, 16));
            arrived += payloadOf(m);
            return true;
        };
        while (pending.size() < 6)
            ASSERT_TRUE(take(kWaitMs));
        EXPECT_FALSE(take(150)) << "paused after 936 unanswered bytes";
        for (int i = 0; i < c.answersToResume - 1; ++i)
            post(dataAnswer(pending[size_t(i)], 156));
        EXPECT_FALSE(take(150)) << "still above the low mark";
        post(dataAnswer(pending[size_t(c.answersToResume - 1)], 156));
        EXPECT_TRUE(take(kWaitMs)) << "resumed at the low mark";

        // Answering everything lets the rest through, in order, nothing lost.
        size_t answered = size_t(c.answersToResume);
        while (arrived.size() < sent.size()) {
            while (answered < pending.size())
                post(dataAnswer(pending[answered++], 156));
            ASSERT_TRUE(take(kWaitMs)) << arrived.size();
        }
        EXPECT_EQ(arrived, std::string(sent.begin(), sent.end()));
        Connsvc_Data_DeviceRulesCleanup(device);
        while (!toPhone(50).empty()) {
        }
    }
}

// A phone that writes on without waiting for its answers, to a client that
// reads nothing, fills no queue without end: once more waits than any phone
// keeping to the marks can have unanswered, the stream is closed, the client
// reset and the phone told, and the rest of the phone's data finds no stream.
TEST_F(ConnsvcForward, APhoneIgnoringFlowControlToAClientThatDoesNotReadHasTheStreamClosed)
{
    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 99, &streamId);
    const std::string payload(60000, 'x');
    uint32_t requestId = 0x1000;
    uint64_t posted = 0;
    std::vector<uint8_t> disconnect;
    // The loopback's socket buffers take a few MiB first; four times the
    // bound is far past them.
    while (disconnect.empty() && posted < 4 * uint64_t(CONNSVC_DATA_TCP_SEND_QUEUE_MAX)) {
        post(phoneData(requestId++, 6, 99, 5555, streamId, payload));
        posted += payload.size();
        for (std::vector<uint8_t> m = toPhone(0); !m.empty(); m = toPhone(0)) {
            if (getU32(m, 4) == 4 && getU32(m, 12) == 1)
                disconnect = m;
        }
    }
    ASSERT_FALSE(disconnect.empty()) << "no DISCONNECT after " << posted << " bytes the client never read";
    EXPECT_EQ(getU32(disconnect, 20), 99u) << "CfgId";
    // What the client's socket took before goes first; then the end.
    bool ended = false;
    std::vector<char> sink(1 << 16);
    for (pollfd p{client.fd(), POLLIN, 0}; !ended && ::poll(&p, 1, kWaitMs) > 0;) {
        const ssize_t r = ::recv(client.fd(), sink.data(), sink.size(), 0);
        ended = r == 0 || (r < 0 && errno == ECONNRESET);
    }
    EXPECT_TRUE(ended) << "the client's stream stays open";
    post(phoneResponse(4, getU32(disconnect, 16), 0));
    while (!toPhone(50).empty()) {
    }
    post(phoneData(requestId, 6, 99, 5555, streamId, "late"));
    EXPECT_TRUE(toPhone(150).empty()) << "the closed stream answered more data";
}

TEST_F(ConnsvcForward, AStreamOfAPhoneAnnouncingANegativeSendBufferReadsOnOnceAnswered)
{
    _CONN_CONFIGURATION peer{};
    peer.TcpSocketSendBufSize = uint32_t(-8);
    Connsvc_USB_UpdateHostConfiguration(device.get(), &peer);
    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 98, &streamId);
    ASSERT_TRUE(client.sendAll({'a'}));
    const std::vector<uint8_t> first = toPhone();
    ASSERT_EQ(payloadOf(first), "a");
    post(dataAnswer(getU32(first, 16), uint32_t(first.size())));
    ASSERT_TRUE(client.sendAll({'b'}));
    const std::vector<uint8_t> second = toPhone();
    ASSERT_FALSE(second.empty()) << "reading went on once the phone answered";
    EXPECT_EQ(payloadOf(second), "b");
}

TEST_F(ConnsvcForward, UdpRulesOfThePhoneCarryDatagramsBothWays)
{
    // A listen rule: local datagrams to its port go to the phone, whose answers come back from it.
    post(phoneRequest(20, 1, openBody(120, 1, 17, allowedUdp)));
    const std::vector<uint8_t> open = toPhone();
    EXPECT_EQ(getU32(open, 20), 0u);
    EXPECT_EQ(getU32(open, 28), allowedUdp) << "ResponsePort: the bound port";
    EXPECT_EQ(getU32(open, 32), 0u);
    UdpPeer local;
    local.sendTo(allowedUdp, "");
    local.sendTo(allowedUdp, "ping");
    const std::vector<uint8_t> data = toPhone();
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(payloadOf(data), "ping") << "the empty datagram is not forwarded";
    EXPECT_EQ(getU32(data, 20), 17u);
    EXPECT_EQ(getU32(data, 32), allowedUdp) << "SrcPort: the connection's port";
    EXPECT_EQ(getU32(data, 36), local.port()) << "DestPort: the sender's port";
    post(phoneData(0x90, 17, 120, local.port(), allowedUdp, "pong"));
    uint16_t from = 0;
    EXPECT_EQ(local.receive(&from), "pong");
    EXPECT_EQ(from, allowedUdp);
    EXPECT_EQ(getU32(toPhone(), 20), 0u) << "DATA response";

    // A connect rule: each new phone port gets a socket on a system-chosen port.
    UdpPeer server(allowedUdp2);
    post(phoneRequest(20, 2, openBody(121, 2, 17, allowedUdp)));
    EXPECT_EQ(getU32(toPhone(), 20), 0u) << "the connect rule is no port clash: another operation";
    post(phoneData(0x91, 17, 121, server.port(), 30001, "to server"));
    uint16_t chosen = 0;
    EXPECT_EQ(server.receive(&chosen), "to server");
    EXPECT_NE(chosen, 0);
    toPhone(); // its DATA response
    server.sendTo(chosen, "reply");
    const std::vector<uint8_t> reply = toPhone();
    EXPECT_EQ(payloadOf(reply), "reply");
    EXPECT_EQ(getU32(reply, 32), 30001u) << "SrcPort: the phone port the socket stands for";
    EXPECT_EQ(getU32(reply, 36), server.port());
    post(phoneData(0x92, 17, 121, server.port(), 30001, "again"));
    uint16_t second = 0;
    EXPECT_EQ(server.receive(&second), "again");
    EXPECT_EQ(second, chosen) << "the same phone port, the same socket";
    EXPECT_EQ(getU32(toPhone(), 4), 5u) << "its DATA response";

    // A listen rule binds no further fixed port outside the list for a phone's DATA.
    const uint16_t forbidden = freeUdpPort();
    post(phoneData(0x93, 17, 120, local.port(), forbidden, "squat"));
    EXPECT_TRUE(toPhone(150).empty());
    UdpPeer squatter(forbidden);
    EXPECT_EQ(squatter.port(), forbidden) << "the port stayed free";
}

TEST_F(ConnsvcForward, APhonesDatagramsReachOnlyListedPortsAndTheLocalSendersHeard)
{
    post(phoneRequest(20, 3, openBody(122, 1, 17, allowedUdp)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);
    UdpPeer local;
    local.sendTo(allowedUdp, "hello");
    const std::vector<uint8_t> data = toPhone();
    ASSERT_EQ(payloadOf(data), "hello");
    post(dataAnswer(getU32(data, 16), uint32_t(data.size())));

    UdpPeer unlisted; // a local service the phone was never let reach
    UdpPeer listed(allowedUdp2);
    struct Case {
        const char* name;
        UdpPeer& receiver;
        bool reaches;
    };
    const Case cases[] = {
        {"to a port neither listed nor heard", unlisted, false},
        {"to a listed port", listed, true},
        {"back to the sender heard", local, true},
    };
    uint32_t requestId = 0xA0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        post(phoneData(++requestId, 17, 122, c.receiver.port(), allowedUdp, c.name));
        const std::vector<uint8_t> answer = toPhone();
        ASSERT_EQ(answer.size(), 32u);
        EXPECT_EQ(getU32(answer, 16), requestId);
        EXPECT_EQ(getU32(answer, 20), c.reaches ? 0u : 1u) << "Status";
        EXPECT_EQ(c.receiver.receive(), c.reaches ? std::string(c.name) : std::string());
    }
}

TEST_F(ConnsvcForward, DatagramsOfAnotherUserAreNotForwardedAndThePhoneCannotAnswerThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    post(phoneRequest(20, 4, openBody(123, 1, 17, allowedUdp)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);

    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const uint16_t target = allowedUdp;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: one datagram to the forwarded port, its socket kept open
        // until the phone's answer could have come; exit 0 when none came.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ::_exit(3);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        const uint16_t port = ntohs(a.sin_port);
        if (::write(toParent[1], &port, sizeof port) != sizeof port)
            ::_exit(4);
        a.sin_port = htons(target);
        ::sendto(fd, "intrude", 7, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        char go = 0;
        if (::read(toChild[0], &go, 1) != 1)
            ::_exit(5);
        pollfd p{fd, POLLIN, 0};
        ::_exit(::poll(&p, 1, 500) == 0 ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    uint16_t strangerPort = 0;
    ASSERT_EQ(::read(toParent[0], &strangerPort, sizeof strangerPort), ssize_t(sizeof strangerPort));
    EXPECT_TRUE(toPhone(300).empty()) << "the stranger's datagram is not forwarded";
    post(phoneData(0xB0, 17, 123, strangerPort, allowedUdp, "answer"));
    const std::vector<uint8_t> answer = toPhone();
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(getU32(answer, 20), 1u) << "refused: the stranger was never a sender of this connection";
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(toParent[0]);
    ::close(toChild[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger heard nothing";

    UdpPeer own;
    own.sendTo(allowedUdp, "mine");
    EXPECT_EQ(payloadOf(toPhone()), "mine") << "the own user's datagrams still go";
}

namespace {

size_t openDescriptors()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

size_t connectionIdsInUse()
{
    _CONNSVC_SERVICE& service = g_ConnsvcGlobal.Service;
    std::lock_guard<std::mutex> lock(service.IdsInUseLock);
    return size_t(std::count_if(service.ConnectionIdsInUse.begin(), service.ConnectionIdsInUse.end(),
                                [](uint16_t held) { return held > 0; }));
}

} // namespace

// Each new phone port on a connect rule costs a socket and a connection id; a
// phone walking the ports must not take them all from the other forwards.
TEST_F(ConnsvcForward, APhoneWalkingThePortsOfAUdpConnectRuleHoldsFewSocketsAndIds)
{
    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 140, &streamId);
    UdpPeer server(allowedUdp2);
    post(phoneRequest(20, 1, openBody(141, 2, 17, allowedUdp)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);
    UdpPeer unlisted;

    const size_t descriptors = openDescriptors();
    const size_t ids = connectionIdsInUse();
    constexpr uint32_t kPorts = 3000;
    for (uint32_t i = 0; i < kPorts; ++i) {
        // Every other datagram goes to a port the phone may not reach.
        const bool refused = i % 2 != 0;
        post(phoneData(0x1000 + i, 17, 141, refused ? unlisted.port() : server.port(), 20000 + i, "walk"));
        const std::vector<uint8_t> answer = answerTo(0x1000 + i);
        ASSERT_EQ(answer.size(), 32u) << "port " << 20000 + i;
        ASSERT_EQ(getU32(answer, 20), refused ? 1u : 0u) << "port " << 20000 + i;
    }
    EXPECT_LT(openDescriptors(), descriptors + 100) << "sockets stay bounded";
    EXPECT_LT(connectionIdsInUse(), ids + 100) << "connection ids stay bounded";
    EXPECT_EQ(unlisted.receive(), "") << "nothing reached the refused port";

    for (int i = 0; i < int(kPorts) && !server.receive().empty(); ++i) {
    }
    post(phoneData(0x9000, 17, 141, server.port(), 50000, "after the walk"));
    EXPECT_EQ(getU32(answerTo(0x9000), 20), 0u);
    EXPECT_EQ(server.receive(), "after the walk") << "the rule still opens new ports";
    ASSERT_TRUE(client.sendAll({'t'}));
    const std::vector<uint8_t> tcp = toPhone();
    EXPECT_EQ(payloadOf(tcp), "t") << "the other forward still carries its stream";
    post(phoneData(0x9001, 6, 140, 5555, streamId, "u"));
    const auto back = client.readExact(1);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)[0], 'u');
}

// Every CONNECT of the phone takes a local socket until its stream ends: a
// phone opening streams without end is refused past its share, and the
// program's own forwards, and the phone's next stream once one ended, go on.
TEST_F(ConnsvcForward, APhoneOpeningThousandsOfStreamsHoldsFewSocketsAndIds)
{
    RawClient client;
    uint32_t ownStream = 0;
    openStream(client, 140, &ownStream);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor server(io, {boost::asio::ip::address_v4::loopback(), allowedTcp2});
    post(phoneRequest(20, 1, openBody(160, 2, 6, allowedTcp2)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);

    const size_t descriptors = openDescriptors();
    const size_t ids = connectionIdsInUse();
    const uint32_t limit = g_ConnsvcGlobal.Settings.TcpConnectStreamMaxCount;
    constexpr uint32_t kStreams = 3000;
    std::vector<uint32_t> opened;
    uint32_t refused = 0;
    for (uint32_t i = 0; i < kStreams; ++i) {
        post(phoneRequest(3, 0x2000 + i, connectBody(160, "10.0.0.2", 30000 + i)));
        const std::vector<uint8_t> answer = toPhone();
        ASSERT_EQ(answer.size(), 52u) << "stream " << i;
        if (getU32(answer, 20) == 0) {
            opened.push_back(getU32(answer, 48));
        } else {
            ++refused;
            ASSERT_EQ(int32_t(getU32(answer, 24)), ENOBUFS) << "stream " << i;
        }
    }
    EXPECT_EQ(opened.size(), limit);
    EXPECT_EQ(refused, kStreams - limit);
    EXPECT_LT(openDescriptors(), descriptors + limit + 20) << "sockets stay bounded";
    EXPECT_LT(connectionIdsInUse(), ids + limit + 20) << "connection ids stay bounded";

    // The program's own forward still carries its stream both ways.
    ASSERT_TRUE(client.sendAll({'t'}));
    EXPECT_EQ(payloadOf(toPhone()), "t");
    post(phoneData(0x9001, 6, 140, 5555, ownStream, "u"));
    const auto back = client.readExact(1);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)[0], 'u');

    // A stream the phone ends makes room for its next.
    ASSERT_FALSE(opened.empty());
    post(phoneRequest(4, 0x50, connectBody(160, "10.0.0.2", opened.front())));
    bool disconnected = false;
    for (std::vector<uint8_t> m = toPhone(); !m.empty() && !disconnected; m = toPhone())
        disconnected = getU32(m, 4) == 4 && getU32(m, 20) == 0;
    ASSERT_TRUE(disconnected);
    post(phoneRequest(3, 0x51, connectBody(160, "10.0.0.2", 40000)));
    const std::vector<uint8_t> again = toPhone();
    ASSERT_EQ(again.size(), 52u);
    EXPECT_EQ(getU32(again, 20), 0u) << "the ended stream gave its room back";
}

// A device being closed takes no more of the phone's messages: a CONNECT that
// reaches it then (a read parked behind a full queue carries on as the close
// clears the queue) opens no stream, which nothing would ever end.
TEST_F(ConnsvcForward, AClosingDeviceOpensNoStreamForAMessageStillOnItsWay)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor server(io, {boost::asio::ip::address_v4::loopback(), allowedTcp2});
    post(phoneRequest(20, 1, openBody(160, 2, 6, allowedTcp2)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);
    const size_t ids = connectionIdsInUse();
    device->DeviceState = CONNSVC_USB_DEVICE_STATE_CLOSING;
    post(phoneRequest(3, 0x2000, connectBody(160, "10.0.0.2", 30000)));
    EXPECT_EQ(connectionIdsInUse(), ids) << "the closing device opened a stream";
    device->DeviceState = CONNSVC_USB_DEVICE_STATE_STABLE;
}

// A stream whose local client leaves as the device closes asks the phone
// nothing: a request left waiting for an answer on the closing device would
// hold the stream, and through it the device, for ever.
TEST_F(ConnsvcForward, AStreamEndingBesideTheDevicesCloseLeavesNoRequestWaiting)
{
    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 96, &streamId);
    std::weak_ptr<_CONNSVC_DATA_TCP_CONNECTION> stream =
        Connsvc_Data_Tcp_ConnectionFind(Connsvc_Data_Tcp_ConfigFind(device, 96), uint16_t(streamId));
    ASSERT_FALSE(stream.expired());
    device->DeviceState = CONNSVC_USB_DEVICE_STATE_CLOSING;
    client.close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!stream.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(stream.expired()) << "the stream is still held";
    {
        std::lock_guard<std::mutex> lock(device->RequestItemList.ListLock);
        EXPECT_TRUE(device->RequestItemList.Items.empty()) << "a request waits on the closing device";
    }
    device->DeviceState = CONNSVC_USB_DEVICE_STATE_STABLE;
}

TEST_F(ConnsvcForward, TheLeastRecentlyUsedUdpFlowGivesWayAndIdleFlowsGo)
{
    g_ConnsvcGlobal.Settings.UdpConnectFlowMaxCount = 3;
    UdpPeer server(allowedUdp2);
    post(phoneRequest(20, 1, openBody(150, 2, 17, allowedUdp)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);
    uint32_t requestId = 0x100;
    // The desktop port the phone's port is sent from.
    auto send = [&](uint32_t phonePort) -> uint16_t {
        post(phoneData(++requestId, 17, 150, server.port(), phonePort, "x"));
        EXPECT_EQ(getU32(answerTo(requestId), 20), 0u) << "phone port " << phonePort;
        uint16_t from = 0;
        EXPECT_EQ(server.receive(&from), "x") << "phone port " << phonePort;
        return from;
    };
    const uint16_t a = send(1);
    const uint16_t b = send(2);
    send(3);
    EXPECT_EQ(send(1), a) << "a flow used again keeps its socket";
    send(4); // the fourth flow: the second, least recently used, gives way
    EXPECT_EQ(send(1), a);
    EXPECT_NE(send(2), b) << "the flow that gave way comes back on a new socket";

    const size_t descriptors = openDescriptors();
    g_ConnsvcGlobal.Settings.UdpConnectFlowIdleMS = 50;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send(5);
    EXPECT_EQ(openDescriptors(), descriptors - 2) << "the three idle flows went for the new one";
}

TEST(ConnsvcIds, CountersWrapToTheFirstIdAndSkipIdsInUse)
{
    Connsvc_Data_IdsReset();
    const uint16_t first = Connsvc_Data_NextCfgId();
    EXPECT_EQ(first, 1000);
    g_ConnsvcGlobal.Service.CurrentCfgIdValue = 65529;
    EXPECT_EQ(Connsvc_Data_NextCfgId(), 65529);
    EXPECT_EQ(Connsvc_Data_NextCfgId(), 1001) << "1000 is still held";
    Connsvc_Data_ReleaseCfgId(first);
    g_ConnsvcGlobal.Service.CurrentCfgIdValue = 65530;
    EXPECT_EQ(Connsvc_Data_NextCfgId(), 1000) << "given back, taken again";
    Connsvc_Data_HoldCfgId(1001); // a phone's own id, held a second time
    Connsvc_Data_ReleaseCfgId(1001);
    EXPECT_EQ(Connsvc_Data_NextCfgId(), 1002);
    for (uint16_t id : {uint16_t(65529), uint16_t(1000), uint16_t(1001), uint16_t(1002)})
        Connsvc_Data_ReleaseCfgId(id);
    EXPECT_EQ(Connsvc_Data_NextConnectionId(), 1000) << "the two counters are apart";
    Connsvc_Data_ReleaseConnectionId(1000);
}

TEST(ConnsvcDataRequest, PayloadMustLieInsideTheMessage)
{
    struct Case {
        uint32_t length;
        uint32_t offset;
        uint32_t size;
        bool accepted;
    };
    const Case cases[] = {
        {56, 56, 0, true},          {60, 56, 4, true},         {60, 56, 5, false},
        {55, 56, 0, false},         {60, 40, 4, false},        {60, 61, 0, false},
        {60, 56, 0xFFFFFFFF, false}, {60, 0xFFFFFFF0, 20, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> message(std::max<uint32_t>(c.length, 56), 0);
        std::memcpy(message.data() + 48, &c.offset, 4);
        std::memcpy(message.data() + 52, &c.size, 4);
        uint32_t offset = 0;
        uint32_t size = 0;
        EXPECT_EQ(Connsvc_Data_CheckDataRequest(message.data(), c.length, &offset, &size), c.accepted)
            << c.length << " " << c.offset << " " << c.size;
    }
}

TEST_F(ConnsvcForward, TheDumpWritesWhatItsLevelSelects)
{
    std::vector<std::string> lines;
    std::mutex lock;
    DbgSetSink([&](int, const std::string& message) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(message);
    });
    auto dump = [&](uint32_t level) {
        {
            std::lock_guard<std::mutex> guard(lock);
            lines.clear();
        }
        _CONN_STACK_INFORMATIONDUMP_REQ request{};
        request.RequestId = level;
        const long status = Connsvc_Service_InformationDumpReqHandler(nullptr, &request);
        std::lock_guard<std::mutex> guard(lock);
        return std::make_pair(status, lines);
    };
    auto has = [](const std::vector<std::string>& all, const std::string& text) {
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };

    auto [refused, refusedLines] = dump(4);
    EXPECT_EQ(refused, CONN_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(has(refusedLines, "Invalid parameter"));
    EXPECT_FALSE(has(refusedLines, "###"));

    auto [everything, all] = dump(0);
    EXPECT_EQ(everything, 0);
    EXPECT_TRUE(has(all, "### [0] Usb Device Information ###  "));
    EXPECT_TRUE(has(all, " + Suid : SUID-FWD  "));
    EXPECT_TRUE(has(all, "### [0]UsbDevice->TcpConfigList == NULL ###  "));
    EXPECT_TRUE(has(all, "### [0]UsbDevice->UdpConfigList == NULL ###  "));
    EXPECT_TRUE(has(all, " + TcpConfigList : 0/100  ")) << "room for the settings' rule count";
    EXPECT_TRUE(has(all, " + UdpConfigList : 0/100  "));
    EXPECT_TRUE(has(all, " + RequestItemList : 0/1000 (reserved 1000)  "));
    EXPECT_TRUE(has(all, "### [0] Service Connection Information ###  ")) << "the record waiting for an accept";
    EXPECT_TRUE(has(all, "Settings.TcpAcceptMaxCount : 100  "));
    EXPECT_TRUE(has(all, "Service.CurrentCfgIdValue : "));

    auto [serviceOnly, service] = dump(1);
    EXPECT_FALSE(has(service, "Usb Device Information"));
    EXPECT_FALSE(has(service, "TcpConfigList"));
    EXPECT_TRUE(has(service, "Service.ServiceState : 2  "));

    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 98, &streamId);
    auto [rulesOnly, rules] = dump(2);
    EXPECT_FALSE(has(rules, "Usb Device Information"));
    EXPECT_FALSE(has(rules, "SelfSuid"));
    EXPECT_TRUE(has(rules, " + CfgId : 98  "));
    EXPECT_TRUE(has(rules, " + ConnectionId : " + std::to_string(streamId) + "  "));
    EXPECT_TRUE(has(rules, " + UsbSendingBytes : 0(131072~262144)  "));
    DbgSetSink({});
}

TEST_F(ConnsvcForward, ADeviceResetClosesEveryRuleWithoutTellingThePhone)
{
    RawClient client;
    uint32_t streamId = 0;
    openStream(client, 99, &streamId);
    post(phoneRequest(20, 2, openBody(100, 1, 17, allowedUdp)));
    toPhone();
    Connsvc_USB_DeviceReset(device);
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(tcpRules(), 0u);
    EXPECT_EQ(udpRules(), 0u);
    EXPECT_TRUE(toPhone(150).empty()) << "no DISCONNECT";
    RawClient again;
    EXPECT_FALSE(again.connect(allowedTcp)) << "its listener is closed";
    UdpPeer rebind(allowedUdp);
    EXPECT_EQ(rebind.port(), allowedUdp) << "its UDP port is free again";
}

namespace {

// A client's CONNECTIONOPEN for the test's phone.
std::vector<uint8_t> clientOpen(uint32_t requestId, uint32_t operation, uint32_t protocol, uint32_t port,
                                uint32_t dynamicPort = 0, uint32_t clientPort = 0, const std::string& suid = "SUID-FWD")
{
    std::vector<uint8_t> body;
    putU32(body, 0); // CfgId: 0 from the library
    append(body, text(suid, 64));
    body.push_back(1);  // Type
    body.push_back(1);  // Rev
    body.push_back(28); // Size
    body.push_back(0);
    for (uint32_t v : {operation, 4u, protocol, port, dynamicPort, clientPort})
        putU32(body, v);
    return phoneRequest(20, requestId, body);
}

std::vector<uint8_t> clientClose(uint32_t requestId, uint32_t cfgId, const std::string& suid = "SUID-FWD")
{
    std::vector<uint8_t> body = text(suid, 64);
    putU32(body, cfgId);
    return phoneRequest(21, requestId, body);
}

std::vector<uint8_t> openAnswer(uint32_t requestId, uint32_t status, uint32_t cfgId, uint32_t port,
                                uint32_t clientPort)
{
    std::vector<uint8_t> body;
    putU32(body, cfgId);
    putU32(body, port);
    putU32(body, clientPort);
    return phoneResponse(20, requestId, status, body);
}

} // namespace

TEST_F(ConnsvcForward, AClientsTunnelIsOpenedThroughThePhoneAndClosedAtOnce)
{
    RawClient client;
    ASSERT_TRUE(client.connect(uint16_t(g_ConnsvcGlobal.Settings.MainListenPort)));
    ASSERT_TRUE(client.sendAll(message(1, {1, 1, 2}))); // SETMODE: stack
    ASSERT_TRUE(client.readExact(24));

    // TCP, the desktop connects through a local endpoint: a listener at a port of the system's choice.
    ASSERT_TRUE(client.sendAll(clientOpen(0x21, 2, 6, 7236, 1)));
    const std::vector<uint8_t> toThePhone = toPhone();
    ASSERT_EQ(toThePhone.size(), 116u);
    std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N', // Signature
        20, 0, 0, 0,        // MessageId: CONNECTIONOPEN
        116, 0, 0, 0,       // MessageLength
        1, 0, 0, 0,         // MessageType: request
    };
    putU32(expected, getU32(toThePhone, 16)); // RequestId: the daemon's own
    putU32(expected, getU32(toThePhone, 20)); // CfgId: the rule's
    append(expected, text("SUID-FWD", 64));   // Suid: the client's
    append(expected, {1, 1, 28, 0});          // Type, Rev, Size
    for (uint32_t v : {2u, 4u, 6u, 7236u, 1u, 0u}) // Operation, IpFamily, Protocol, Port, DynamicPort, ClientPort
        putU32(expected, v);
    EXPECT_EQ(toThePhone, expected);
    const uint32_t cfgId = getU32(toThePhone, 20);
    EXPECT_GE(cfgId, 1000u);
    EXPECT_TRUE(client.silentFor(100)) << "no answer before the phone's";
    post(openAnswer(getU32(toThePhone, 16), 0, cfgId, 1, 2));
    auto answer = client.readExact(36);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 16), 0x21u);
    EXPECT_EQ(getU32(*answer, 20), 0u);
    EXPECT_EQ(getU32(*answer, 24), cfgId);
    const uint32_t port = getU32(*answer, 28);
    EXPECT_NE(port, 7236u) << "a port of the system's choice";
    EXPECT_EQ(getU32(*answer, 32), 0u);
    RawClient local;
    EXPECT_TRUE(local.connect(uint16_t(port)));
    EXPECT_EQ(getU32(toPhone(), 4), 3u) << "the accepted client is announced with CONNECT";

    // Refused at once, with CfgId 0 and nothing sent to the phone.
    struct Refusal {
        std::vector<uint8_t> request;
        uint32_t status;
    };
    const Refusal refusals[] = {
        {clientOpen(0x22, 3, 6, 7000, 0, 1), 6},            // TCP both ways
        {clientOpen(0x23, 2, 6, 7000, 0, 0, "NOBODY"), 1},  // no such phone
        {clientOpen(0x24, 1, 6, 7236), 14},                 // the port is the other operation's
        {clientOpen(0x25, 9, 17, 7000), 6},                 // unknown operation
    };
    for (const Refusal& r : refusals) {
        ASSERT_TRUE(client.sendAll(r.request));
        auto refused = client.readExact(36);
        ASSERT_TRUE(refused);
        EXPECT_EQ(getU32(*refused, 16), getU32(r.request, 16));
        EXPECT_EQ(getU32(*refused, 20), r.status);
        EXPECT_EQ(getU32(*refused, 24), 0u);
    }
    EXPECT_TRUE(toPhone(100).empty());

    // The phone refuses with Status 9: the client hears 1, with the rule's id.
    ASSERT_TRUE(client.sendAll(clientOpen(0x26, 1, 6, 38001)));
    const std::vector<uint8_t> second = toPhone();
    post(openAnswer(getU32(second, 16), 9, 0, 0, 0));
    answer = client.readExact(36);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 20), 1u);
    EXPECT_EQ(getU32(*answer, 24), getU32(second, 20));

    // Close: the rule goes at once, the phone is told, its Status is not passed on.
    ASSERT_TRUE(client.sendAll(clientClose(0x27, cfgId)));
    const std::vector<uint8_t> close = toPhone();
    ASSERT_EQ(close.size(), 88u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(close.data()) + 20), "SUID-FWD");
    EXPECT_EQ(getU32(close, 84), cfgId);
    EXPECT_TRUE(local.closedByPeer()) << "its stream closed with the rule";
    post(phoneResponse(21, getU32(close, 16), 5));
    answer = client.readExact(24);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 16), 0x27u);
    EXPECT_EQ(getU32(*answer, 20), 0u);
    ASSERT_TRUE(client.sendAll(clientClose(0x28, cfgId)));
    answer = client.readExact(24);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 20), 1u) << "already closed";

    // A client request cut short is answered with Status 1 and no rule.
    ASSERT_TRUE(client.sendAll(phoneRequest(20, 0x29, std::vector<uint8_t>(40, 0))));
    answer = client.readExact(24);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 20), 1u);
}

// The cap on a phone's UDP flows stands against a phone walking ports: at the
// cap only an idle flow of a rule the phone opened gives way, never one with a
// datagram still on its way to the phone nor one of a rule the desktop opened;
// with none to give, the new flow is refused with Status 1 and ENOBUFS, as a
// stream past its own cap is.
TEST_F(ConnsvcForward, AtTheUdpFlowCapOnlyAnIdleFlowOfAPhoneRuleGivesWay)
{
    g_ConnsvcGlobal.Settings.UdpConnectFlowMaxCount = 3;
    // The desktop's rule: its program listens at the rule's port for the phone's ports.
    UdpPeer program;
    RawClient client;
    ASSERT_TRUE(client.connect(uint16_t(g_ConnsvcGlobal.Settings.MainListenPort)));
    ASSERT_TRUE(client.sendAll(message(1, {1, 1, 2}))); // SETMODE: stack
    ASSERT_TRUE(client.readExact(24));
    ASSERT_TRUE(client.sendAll(clientOpen(0x30, 1, 17, program.port())));
    const std::vector<uint8_t> open = toPhone();
    ASSERT_EQ(open.size(), 116u);
    const uint32_t desktopRule = getU32(open, 20);
    post(openAnswer(getU32(open, 16), 0, desktopRule, 0, 0));
    const auto opened = client.readExact(36);
    ASSERT_TRUE(opened);
    ASSERT_EQ(getU32(*opened, 20), 0u);
    // The phone's own rule.
    UdpPeer server(allowedUdp2);
    post(phoneRequest(20, 1, openBody(150, 2, 17, allowedUdp)));
    ASSERT_EQ(getU32(toPhone(), 20), 0u);

    uint32_t requestId = 0x100;
    // A datagram from a phone port: the daemon's answer, and the desktop port it came from.
    auto send = [&](uint32_t rule, UdpPeer& to, uint32_t phonePort, uint16_t* from) {
        post(phoneData(++requestId, 17, rule, to.port(), phonePort, "x"));
        const std::vector<uint8_t> answer = answerTo(requestId);
        if (getU32(answer, 20) == 0)
            EXPECT_EQ(to.receive(from), "x") << "phone port " << phonePort;
        return answer;
    };
    // A datagram of the desktop's program to the phone through a flow, left unanswered by the phone.
    auto inFlight = [&](uint16_t flow) {
        server.sendTo(flow, "reply");
        const std::vector<uint8_t> data = toPhone();
        EXPECT_EQ(payloadOf(data), "reply");
        return data;
    };

    uint16_t desktopFlow = 0, busy = 0, idle = 0, other = 0;
    send(desktopRule, program, 1, &desktopFlow);
    send(150, server, 11, &busy);
    const std::vector<uint8_t> waiting = inFlight(busy);
    send(150, server, 12, &idle);
    // The desktop's flow is the least recently used, the busy one next: the idle one gives way.
    EXPECT_EQ(getU32(send(150, server, 13, &other), 20), 0u);
    uint16_t again = 0;
    send(desktopRule, program, 1, &again);
    EXPECT_EQ(again, desktopFlow) << "the desktop rule's flow kept its socket";
    send(150, server, 11, &again);
    EXPECT_EQ(again, busy) << "the flow with a datagram on its way kept its socket";

    // Nothing can give way: the desktop's flow, and two flows with datagrams on their way.
    inFlight(other);
    const std::vector<uint8_t> refused = send(150, server, 14, nullptr);
    ASSERT_EQ(refused.size(), 32u);
    EXPECT_EQ(getU32(refused, 20), 1u) << "Status";
    EXPECT_EQ(int32_t(getU32(refused, 28)), ENOBUFS);
    EXPECT_EQ(server.receive(), "") << "the refused datagram went nowhere";

    // Once the phone answers, that flow is idle again and gives way.
    post(dataAnswer(getU32(waiting, 16), uint32_t(waiting.size())));
    EXPECT_EQ(getU32(send(150, server, 14, &again), 20), 0u);
}

// A forward binds the phone's port number on the desktop; a local listener that
// already holds it fails that forward alone, and the log says which port and why.
TEST_F(ConnsvcForward, AForwardWhosePortIsHeldFailsAloneAndTheLogNamesThePort)
{
    std::vector<std::string> lines;
    std::mutex lock;
    DbgSetSink([&](int, const std::string& message) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(message);
    });
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const uint16_t held = ntohs(a.sin_port);

    RawClient client;
    ASSERT_TRUE(client.connect(uint16_t(g_ConnsvcGlobal.Settings.MainListenPort)));
    ASSERT_TRUE(client.sendAll(message(1, {1, 1, 2}))); // SETMODE: stack
    ASSERT_TRUE(client.readExact(24));
    ASSERT_TRUE(client.sendAll(clientOpen(0x41, 2, 6, held)));
    auto refused = client.readExact(36);
    ASSERT_TRUE(refused);
    EXPECT_EQ(getU32(*refused, 20), 12u) << "Status: the bind failed";
    EXPECT_EQ(getU32(*refused, 24), 0u) << "no rule";
    EXPECT_TRUE(toPhone(100).empty()) << "the phone is not asked";
    {
        std::lock_guard<std::mutex> guard(lock);
        const std::string where = "127.0.0.1:" + std::to_string(held);
        const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(where) != std::string::npos && l.find(std::strerror(EADDRINUSE)) != std::string::npos;
        });
        EXPECT_TRUE(named) << "no log line names " << where << " and why";
    }
    DbgSetSink({});
    ::close(holder);

    // The same client's next forward, to the port now free, goes to the phone.
    ASSERT_TRUE(client.sendAll(clientOpen(0x42, 2, 6, held)));
    const std::vector<uint8_t> toThePhone = toPhone();
    ASSERT_EQ(toThePhone.size(), 116u);
    post(openAnswer(getU32(toThePhone, 16), 0, getU32(toThePhone, 20), 0, 0));
    auto answer = client.readExact(36);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 20), 0u);
    EXPECT_EQ(getU32(*answer, 28), held) << "the phone's port number, bound on the desktop";
}

TEST_F(ConnsvcForward, AnOpenThePhoneNeverAnswersIsRemovedAndItsClientAnswered)
{
    RawClient client;
    ASSERT_TRUE(client.connect(uint16_t(g_ConnsvcGlobal.Settings.MainListenPort)));
    ASSERT_TRUE(client.sendAll(clientOpen(0x31, 3, 17, allowedUdp, 0, 18000)));
    const std::vector<uint8_t> toThePhone = toPhone();
    ASSERT_FALSE(toThePhone.empty());
    EXPECT_EQ(udpRules(), 1u);
    auto answer = client.readExact(36, kWaitMs);
    ASSERT_TRUE(answer) << "answered after the daemon's time-out";
    EXPECT_EQ(getU32(*answer, 20), 7u) << "time-out";
    EXPECT_EQ(getU32(*answer, 24), getU32(toThePhone, 20));
    EXPECT_EQ(udpRules(), 0u);
    {
        UdpPeer again(allowedUdp);
        EXPECT_EQ(again.port(), allowedUdp) << "the rule's socket is closed";
    }
    // A late answer finds nothing and reaches no client.
    post(openAnswer(getU32(toThePhone, 16), 0, 0, 0, 18000));
    EXPECT_TRUE(client.silentFor(100));

    // Answered in time: a UDP pair reports its bound port and the phone's client port.
    ASSERT_TRUE(client.sendAll(clientOpen(0x32, 3, 17, allowedUdp, 0, 18000)));
    const std::vector<uint8_t> second = toPhone();
    post(openAnswer(getU32(second, 16), 0, 0, 0, 18000));
    answer = client.readExact(36);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 20), 0u);
    EXPECT_EQ(getU32(*answer, 28), allowedUdp);
    EXPECT_EQ(getU32(*answer, 32), 18000u);
}

TEST_F(ConnsvcForward, AListenRuleAtItsLimitWaitsAndAcceptsAgainOnceAStreamLeft)
{
    // Three streams, the one waiting for an accept included.
    g_ConnsvcGlobal.Settings.TcpAcceptMaxCount = 3;
    post(phoneRequest(20, 1, openBody(110, 1, 6, allowedTcp)));
    toPhone();
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::vector<uint8_t>> connects;
    auto connectClient = [&] {
        clients.push_back(std::make_unique<RawClient>());
        return clients.back()->connect(allowedTcp);
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connectClient());
        connects.push_back(toPhone());
        ASSERT_EQ(getU32(connects.back(), 4), 3u) << i;
    }
    ASSERT_TRUE(connectClient());
    EXPECT_TRUE(toPhone(200).empty()) << "the fourth waits in the backlog";

    // A refused stream leaves the rule: the fourth is accepted, then the rule is full again.
    std::vector<uint8_t> refusal;
    putU32(refusal, 111);
    putU32(refusal, 110);
    append(refusal, text("", 16));
    putU32(refusal, 0);
    post(phoneResponse(3, getU32(connects[0], 16), 4, refusal));
    connects.push_back(toPhone());
    EXPECT_EQ(getU32(connects.back(), 4), 3u) << "the fourth's CONNECT";
    ASSERT_TRUE(connectClient());
    EXPECT_TRUE(toPhone(200).empty()) << "the fifth waits";

    // The phone closing a stream makes room as well.
    std::vector<uint8_t> accepted;
    putU32(accepted, 0);
    putU32(accepted, 110);
    append(accepted, text("127.0.0.1", 16));
    putU32(accepted, 6000);
    post(phoneResponse(3, getU32(connects[1], 16), 0, accepted));
    post(phoneRequest(4, 0x80, connectBody(110, "127.0.0.1", getU32(connects[1], 40))));
    bool fifthAnnounced = false;
    for (std::vector<uint8_t> m = toPhone(); !m.empty(); m = toPhone(200))
        fifthAnnounced = fifthAnnounced || (getU32(m, 4) == 3 && getU32(m, 12) == 1);
    EXPECT_TRUE(fifthAnnounced);
}

TEST_F(ConnsvcForward, AClientOfAnotherUserIsClosedAndThePhoneHearsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    post(phoneRequest(20, 0x52, openBody(78, 1, 6, allowedTcp)));
    ASSERT_EQ(toPhone().size(), 36u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: connect to the forwarded port; exit 0 when the daemon hangs up.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        RawClient stranger;
        if (!stranger.connect(allowedTcp))
            ::_exit(3);
        ::_exit(stranger.closedByPeer(3000) ? 0 : 1);
    }
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(toPhone(300).empty()) << "no connect request for the stranger";

    // The rule goes on serving its own user.
    RawClient own;
    ASSERT_TRUE(own.connect(allowedTcp));
    EXPECT_EQ(toPhone().size(), 44u);
}
