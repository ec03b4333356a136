// The daemon's modules inside the test process: settings, the reader's checks,
// the peer-user look-up, the service's start and stop, and its reading of a
// client's requests however they are cut.
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_peer.h"
#include "modules/trace/qxtrace.h"

#include "SocketCuts.h"
#include "StreamCuts.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

// The signature pointer must have four readable characters; exactly four are copied, and no
// terminator is needed. The id and the length follow with the lowest byte first, so a length of
// 4095 (0x0FFF) becomes FF 0F 00 00 and the result is 12 bytes long.
std::vector<uint8_t> header(const char* signature, uint32_t messageId, uint32_t messageLength)
{
    std::vector<uint8_t> bytes(signature, signature + 4);
    for (uint32_t v : {messageId, messageLength})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    return bytes;
}

} // namespace

TEST(ConnsvcSettings, DefaultsAndTheLinkConfigurationBuiltFromThem)
{
    ::unsetenv(CONN_SERVICE_PORT_ENV);
    // The environment belongs to the whole process, so the port variable is removed before this
    // first read and again at the end. A value left behind would change the port that later tests
    // read.
    _CONNSVC_SETTINGS s;
    Connsvc_Settings_ConfigRead(&s);
    EXPECT_EQ(s.MainListenAddr, "127.0.0.1");
    EXPECT_EQ(s.MainListenPort, 50911u);
    EXPECT_EQ(s.ResponseTimeoutMS, 5000u);
    EXPECT_EQ(s.UsbWriteQueueSize, 262080u);
    EXPECT_EQ(s.UsbReadQueueSize, 65520u);
    EXPECT_EQ(s.TcpAcceptMaxCount, 100u);
    EXPECT_EQ(DbgGetParameters().Project, "CSSVC");

    _CONN_CONFIGURATION config;
    Connsvc_Settings_DefaultConfiguration(s, &config);
    // The values are given by position, so they depend on the order of the structure's fields. The
    // comparison below covers the whole object, and a field that is added, moved or resized shows
    // up there as well as a wrong default.
    const _CONN_CONFIGURATION expected{0,      3000,   4095,   4095,   262080, 65520,  524288,
                                       524288, 524288, 524288, 262144, 131072, 262144, 131072};
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);

    ::setenv(CONN_SERVICE_PORT_ENV, "40123", 1);
    Connsvc_Settings_ConfigRead(&s);
    EXPECT_EQ(s.MainListenPort, 40123u);
    // 0 and 70000 lie outside the usable ports, 12ab has characters after its number and the last
    // is empty. The read before this loop gave 40123, so getting 50911 shows that a bad value
    // brings back the default and does not keep the previous port.
    for (const char* bad : {"0", "70000", "12ab", ""}) {
        ::setenv(CONN_SERVICE_PORT_ENV, bad, 1);
        Connsvc_Settings_ConfigRead(&s);
        EXPECT_EQ(s.MainListenPort, 50911u) << bad;
    }
    ::unsetenv(CONN_SERVICE_PORT_ENV);
}

TEST(ConnsvcReader, HeaderChecks)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        long result;
        uint32_t remaining;
    };
    // An accepted header reports what is still to be read after its own 12 bytes: 16 - 12 = 4 and
    // 4095 - 12 = 4083. The lengths 15 and 4096 sit just outside the two accepted ends, and
    // 0xFFFFFFFF would show arithmetic that overflows.
    const Case cases[] = {
        {"length 16", header("CONN", 2, 16), 0, 4},
        {"length 4095", header("CONN", 2, 4095), 0, 4083},
        {"length 15", header("CONN", 2, 15), -1, 0},
        {"length 4096", header("CONN", 2, 4096), -1, 0},
        {"length 0xFFFFFFFF", header("CONN", 2, 0xFFFFFFFF), -1, 0},
        {"signature", header("NNOC", 2, 20), -1, 0},
    };
    for (const Case& c : cases) {
        uint32_t remaining = 0;
        EXPECT_EQ(Connsvc_Service_CheckHeader(c.bytes.data(), c.bytes.size(), CONNSVC_SERVICE_BUFFER_SIZE, &remaining),
                  c.result)
            << c.name;
        EXPECT_EQ(remaining, c.remaining) << c.name;
    }
    const std::vector<uint8_t> good = header("CONN", 2, 20);
    uint32_t remaining = 0;
    // The header itself is good, but 11 bytes are one short of the 12 it takes, so the byte count
    // must be checked before the fields are believed.
    EXPECT_EQ(Connsvc_Service_CheckHeader(good.data(), 11, CONNSVC_SERVICE_BUFFER_SIZE, &remaining), -1)
        << "a short read";
    // The two calls differ only in the last argument, by one: 7 against 8 fails, while 8 against 8
    // passes, so equality is enough.
    EXPECT_FALSE(Connsvc_Service_IsValidate(good.data(), 8, 7));
    EXPECT_TRUE(Connsvc_Service_IsValidate(good.data(), 8, 8));
}

TEST(ConnsvcReader, DeviceStateToOnlineState)
{
    // State 2 alone counts as online. The values -1 and 4 stand for numbers outside the others and
    // must come out as offline.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {-1, 0}};
    for (auto [state, online] : cases)
        EXPECT_EQ(Connsvc_Service_StructStateToOnlineState(state), online) << state;
}

TEST(ConnsvcPeer, TheClientsSideOfALoopbackConnectionIsOwnedByThisUser)
{
    asio::io_context io;
    // Port 0 lets the system pick a free one. The listening socket's backlog completes the
    // client's connect, so connecting and accepting can follow each other on this one thread.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket server(io);
    acceptor.accept(server);

    // A start value that is unlikely to be this user's id, so a look-up that reports success
    // without writing the result is noticed.
    uid_t uid = 12345;
    ASSERT_EQ(Connsvc_Service_PeerUid(server.remote_endpoint(), server.local_endpoint(), &uid), 0);
    EXPECT_EQ(uid, ::geteuid());

    // A port pair that no socket has.
    const tcp::endpoint nobody(asio::ip::make_address("127.0.0.1"), 1);
    EXPECT_LT(Connsvc_Service_PeerUid(nobody, server.local_endpoint(), &uid), 0);
}

TEST(ConnsvcService, StopLeavesNoRecordAndClosesEveryClient)
{
    ::unsetenv(CONN_SERVICE_PORT_ENV);
    Connsvc_Settings_ConfigRead(&g_ConnsvcGlobal.Settings);
    // Set after the configuration read, because that read writes the port too and takes a 0 from
    // the environment as a bad value, giving 50911.
    g_ConnsvcGlobal.Settings.MainListenPort = 0; // the system's choice
    ASSERT_EQ(Connsvc_Service_Init(), 0);
    EXPECT_EQ(g_ConnsvcGlobal.Service.ServiceState.load(), CONNSVC_SERVICE_STATE_RUNNING);
    EXPECT_EQ(g_ConnsvcGlobal.Service.CurrentCfgIdValue.load(), 1000);
    // Copied before the stop, after which the acceptor is expected to be gone.
    const tcp::endpoint served = g_ConnsvcGlobal.Service.pServiceListenSocketAcceptor->local_endpoint();

    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> clients;
    for (uint32_t i = 0; i < 3; ++i) {
        auto client = std::make_unique<tcp::socket>(io);
        client->connect(served);
        // A VERSION request, and its answer, show that the client was accepted.
        const uint8_t request[20] = {'C', 'O', 'N', 'N', 2, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, uint8_t(i), 0, 0, 0};
        asio::write(*client, asio::buffer(request));
        uint8_t answer[96];
        // This read returns once all 96 bytes are there. Waiting for the answer before the next
        // client connects means that three accepted connections are on record when the list is
        // counted.
        asio::read(*client, asio::buffer(answer));
        EXPECT_EQ(answer[16], i);
        clients.push_back(std::move(client));
    }
    {
        // The service is still running and may change the list on its own threads, so the count is
        // taken under the list's lock.
        std::lock_guard<std::mutex> lock(g_ConnsvcGlobal.Service.ServiceConnectionListLock);
        EXPECT_EQ(g_ConnsvcGlobal.Service.ServiceConnectionList.size(), 4u) << "three clients and the next accept";
    }

    Connsvc_Service_Deinit();
    EXPECT_EQ(g_ConnsvcGlobal.Service.ServiceState.load(), CONNSVC_SERVICE_STATE_STOPPING);
    EXPECT_TRUE(g_ConnsvcGlobal.Service.ServiceConnectionList.empty());
    EXPECT_FALSE(g_ConnsvcGlobal.Service.pServiceListenSocketAcceptor);
    for (auto& client : clients) {
        uint8_t byte;
        boost::system::error_code error;
        client->read_some(asio::buffer(&byte, 1), error);
        // Either result means that the daemon's end is closed: an orderly end of the stream or a
        // reset, depending on how the socket was torn down.
        EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message();
    }
}

TEST(ConnsvcService, AClientsRequestsCutAnywhereAreAnsweredAlike)
{
    ::unsetenv(CONN_SERVICE_PORT_ENV);
    Connsvc_Settings_ConfigRead(&g_ConnsvcGlobal.Settings);
    g_ConnsvcGlobal.Settings.MainListenPort = 0;
    ASSERT_EQ(Connsvc_Service_Init(), 0);
    const uint16_t port = g_ConnsvcGlobal.Service.pServiceListenSocketAcceptor->local_endpoint().port();
    const auto request = [](uint32_t messageId, uint32_t length, uint8_t requestId) {
        std::vector<uint8_t> bytes = header("CONN", messageId, length);
        // The bytes after the header start as zero. The length must be above 12 for the type to
        // fit, and a request of 16 bytes has no room for a request id, so the id passed for it is
        // dropped.
        bytes.resize(length);
        bytes[12] = 1; // a request
        if (length >= 20)
            bytes[16] = requestId;
        return bytes;
    };
    streamcuts::Conversation c;
    c.addBytes(request(2, 20, 1));  // VERSION
    c.addBytes(request(77, 24, 2)); // unknown
    c.addBytes(request(2, 16, 3));  // too short for its request id
    c.addBytes(request(2, 20, 4));
    // One run of the conversation on a connection of its own. It returns everything the daemon
    // sent, so two ways of cutting the same bytes can be compared as plain strings.
    const auto answered = [&](const std::vector<std::string_view>& pieces) {
        const int client = streamcuts::connectTo(port);
        streamcuts::deliverPieces(client, pieces, {});
        // The daemon closes a client that closed, after its last answer.
        const std::string answers = streamcuts::closeAndReadRest(client, {});
        ::close(client);
        return answers;
    };
    // The conversation sent in one piece is the measure for the cut ones. Its size is checked
    // first, 240 bytes in all, since otherwise runs that all fail alike would compare as equal.
    const std::string whole = answered({c.bytes});
    ASSERT_EQ(whole.size(), 96u + 24u + 24u + 96u) << "two versions, the unknown and the short request's status";
    streamcuts::expectSameOutcome(c, whole, answered);
    Connsvc_Service_Deinit();
}
