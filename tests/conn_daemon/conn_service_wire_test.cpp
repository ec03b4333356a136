// The daemon's local service seen by a raw client: answers byte for byte,
// validation of what clients send, several clients, the peer-user check and
// accepting again after an accept failed.
#include "support/DaemonProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

using namespace conntest;

namespace {

class ConnServiceWire : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_daemon = startServingDaemon().release(); }
    static void TearDownTestSuite()
    {
        delete s_daemon;
        s_daemon = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_daemon);
        ASSERT_TRUE(client.connect(s_daemon->port()));
    }

    // The common response head the daemon answers with.
    static std::vector<uint8_t> commonResponse(uint32_t messageId, uint32_t requestId, uint32_t status)
    {
        std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'}; // Signature
        putU32(bytes, messageId);                      // MessageId
        putU32(bytes, 24);                             // MessageLength
        putU32(bytes, 2);                              // MessageType: response
        putU32(bytes, requestId);                      // RequestId, echoed
        putU32(bytes, status);                         // Status
        return bytes;
    }

    void expectVersionAnswer(uint32_t requestId)
    {
        ASSERT_TRUE(client.sendAll(message(2, {1, requestId})));
        auto response = client.readExact(96);
        ASSERT_TRUE(response);
        EXPECT_EQ(getU32(*response, 16), requestId);
    }

    static DaemonProcess* s_daemon;
    RawClient client;
};

DaemonProcess* ConnServiceWire::s_daemon = nullptr;

} // namespace

TEST_F(ConnServiceWire, VersionIsAnsweredWholeBeforeAnyMode)
{
    ASSERT_TRUE(client.sendAll(message(2, {1, 0x11223344})));
    const std::vector<uint8_t> expected = [] {
        std::vector<uint8_t> v{
            'C', 'O', 'N', 'N',      // Signature
            0x02, 0x00, 0x00, 0x00,  // MessageId: VERSION
            0x60, 0x00, 0x00, 0x00,  // MessageLength: 96
            0x02, 0x00, 0x00, 0x00,  // MessageType: response
            0x44, 0x33, 0x22, 0x11,  // RequestId, echoed
            0x00, 0x00, 0x00, 0x00,  // Status: success
            0x02, 0x00, 0x00, 0x00,  // MajorVersion: 2
            0x00, 0x00, 0x00, 0x00,  // MinorVersion: 0
            '2', '.', '5', '.', '1', '0', '.', '0', // SWVersion text
        };
        v.resize(96, 0x00); // SWVersion: zero fill to its 64 bytes
        return v;
    }();
    auto response = client.readExact(96);
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, expected);
}

TEST_F(ConnServiceWire, SetModeAcceptsScanAndStackOnly)
{
    struct Case {
        uint32_t mode;
        uint32_t status;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{1, 0}, Case{3, 1}, Case{0, 1}}) {
        ASSERT_TRUE(client.sendAll(message(1, {1, 500 + c.mode, c.mode})));
        auto response = client.readExact(24);
        ASSERT_TRUE(response) << c.mode;
        EXPECT_EQ(*response, commonResponse(1, 500 + c.mode, c.status)) << c.mode;
    }
}

TEST_F(ConnServiceWire, RequestsTooShortForTheirRecordGetStatusOne)
{
    // SETMODE without its mode word: its RequestId is there, its mode is not.
    ASSERT_TRUE(client.sendAll(message(1, {1, 41})));
    auto setMode = client.readExact(24);
    ASSERT_TRUE(setMode);
    EXPECT_EQ(*setMode, commonResponse(1, 41, 1));

    // A request of 16 bytes has no RequestId to echo.
    ASSERT_TRUE(client.sendAll(message(2, {1})));
    auto version = client.readExact(24);
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, commonResponse(2, 0, 1));

    expectVersionAnswer(42);
}

TEST_F(ConnServiceWire, UnknownRequestIdsGetStatusEightAndTheClientStays)
{
    for (uint32_t id : {99u, 7u, 14u, 0u}) {
        ASSERT_TRUE(client.sendAll(message(id, {1, 1000 + id})));
        auto response = client.readExact(24);
        ASSERT_TRUE(response) << id;
        EXPECT_EQ(*response, commonResponse(id, 1000 + id, 8)) << id;
    }
    expectVersionAnswer(43);
}

TEST_F(ConnServiceWire, ResponsesIndicationsAndUnknownTypesAreDroppedQuietly)
{
    ASSERT_TRUE(client.sendAll(message(2, {2, 5, 0})));   // a response
    ASSERT_TRUE(client.sendAll(message(99, {7, 5})));     // MessageType 7
    ASSERT_TRUE(client.sendAll(message(12, {3})));        // an indication
    ASSERT_TRUE(client.sendAll(message(2, {1, 44})));
    auto response = client.readExact(96); // the first bytes back belong to the VERSION answer
    ASSERT_TRUE(response);
    EXPECT_EQ(getU32(*response, 4), 2u);
    EXPECT_EQ(getU32(*response, 16), 44u);
}

TEST_F(ConnServiceWire, MessageLengthsFromSixteenTo4095AreRead)
{
    // 4095 bytes: an unknown id padded to the largest accepted length.
    std::vector<uint32_t> words{1, 45};
    std::vector<uint8_t> longest = message(99, words, 4095);
    longest.resize(4095, 0xAB);
    ASSERT_TRUE(client.sendAll(longest));
    auto response = client.readExact(24);
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, commonResponse(99, 45, 8));

    // 16 bytes: header and MessageType only.
    ASSERT_TRUE(client.sendAll(message(99, {1})));
    response = client.readExact(24);
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, commonResponse(99, 0, 1));
}

TEST_F(ConnServiceWire, BadHeadersDropTheClientWithoutAnAnswer)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> badSignature = message(2, {1, 1});
    badSignature[3] = 'X';
    std::vector<uint8_t> tooLong = message(2, {1, 1}, 4096);
    tooLong.resize(4096, 0);
    const Case cases[] = {
        {"length 15", message(2, {1}, 15)},
        {"length 4096", tooLong},
        {"signature", badSignature},
        {"length 0", message(2, {1, 1}, 0)},
    };
    for (const Case& c : cases) {
        RawClient other;
        ASSERT_TRUE(other.connect(s_daemon->port()));
        ASSERT_TRUE(other.sendAll(c.bytes));
        EXPECT_TRUE(other.closedByPeer()) << c.name;
    }
    expectVersionAnswer(46);
}

TEST_F(ConnServiceWire, TwoClientsAreServedAtOnce)
{
    RawClient second;
    ASSERT_TRUE(second.connect(s_daemon->port()));
    // Each sends half a request, then the rest, so both are open in the middle of a message.
    std::vector<uint8_t> a = message(2, {1, 61});
    std::vector<uint8_t> b = message(2, {1, 62});
    ASSERT_TRUE(client.sendAll({a.begin(), a.begin() + 10}));
    ASSERT_TRUE(second.sendAll({b.begin(), b.begin() + 10}));
    ASSERT_TRUE(second.sendAll({b.begin() + 10, b.end()}));
    auto secondAnswer = second.readExact(96);
    ASSERT_TRUE(client.sendAll({a.begin() + 10, a.end()}));
    auto firstAnswer = client.readExact(96);
    ASSERT_TRUE(firstAnswer);
    ASSERT_TRUE(secondAnswer);
    EXPECT_EQ(getU32(*firstAnswer, 16), 61u);
    EXPECT_EQ(getU32(*secondAnswer, 16), 62u);
}

TEST_F(ConnServiceWire, ClientOfAnotherUserIsClosedUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const uint16_t port = s_daemon->port();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: connect, ask, and report by exit status whether the daemon hung up.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        RawClient stranger;
        if (!stranger.connect(port) || !stranger.sendAll(message(2, {1, 9})))
            ::_exit(3);
        ::_exit(stranger.closedByPeer(3000) ? 0 : 1);
    }
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectVersionAnswer(47);
}

// The lowest descriptor number the process has free.
static int firstFreeDescriptor(pid_t pid)
{
    std::set<int> used;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::stoi(entry.path().filename().string()));
    int fd = 0;
    while (used.count(fd))
        ++fd;
    return fd;
}

TEST(ConnServiceAccept, AFailedAcceptIsArmedAgainAfterABackOff)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    RawClient early;
    ASSERT_TRUE(early.connect(daemon->port()));
    ASSERT_TRUE(early.sendAll(message(2, {1, 1})));
    ASSERT_TRUE(early.readExact(96));

    // No descriptor left below the limit: the next accept fails with EMFILE.
    rlimit old{};
    ASSERT_EQ(::prlimit(daemon->pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit tight{static_cast<rlim_t>(firstFreeDescriptor(daemon->pid())), old.rlim_max};
    ASSERT_EQ(::prlimit(daemon->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

    RawClient late;
    ASSERT_TRUE(late.connect(daemon->port())); // completes in the kernel's backlog
    ASSERT_TRUE(late.sendAll(message(2, {1, 2})));
    EXPECT_FALSE(late.readExact(96, 300)) << "the accept should have failed";

    ASSERT_EQ(::prlimit(daemon->pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    auto answer = late.readExact(96, 5000);
    ASSERT_TRUE(answer) << "the server stayed deaf after a failed accept";
    EXPECT_EQ(getU32(*answer, 16), 2u);

    ASSERT_TRUE(early.sendAll(message(2, {1, 3})));
    EXPECT_TRUE(early.readExact(96));
}
