// The library's link to the daemon, against the real vq_conn_service and, where
// the daemon cannot be made to misbehave, against a scripted fake on loopback.
#include "modules/conn_lib_core/connlib_core_service.h"
#include "modules/protocol/conn_prot_build.h"
#include "FakeDaemon.h"
#include "support/DaemonProcess.h"

#include "SocketCuts.h"
#include "StreamCuts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace conntest;
using namespace std::chrono;

namespace {

// A VERSION request in a write-pool block, with the RequestId it took.
std::pair<ConnLibCore_Block, uint32_t> versionRequest()
{
    ConnLibCore_Block block = ConnLibCore_WriteBlockAlloc();
    // Building the request takes the id. It is returned beside the block because the block is
    // moved into the send, while the id is still needed to register a pending item or check the
    // answer.
    const uint32_t id = ConnProtBuildVersionReq(reinterpret_cast<_CONN_STACK_VERSION_REQ*>(block.get()));
    return {std::move(block), id};
}

// Every link reported broken. A link closed by an earlier test may still report
// its end when the thread resumes, so tests look for their own link.
std::mutex g_brokenLock;
// The pointers serve only as identities to compare; they are not dereferenced, so a link that is
// gone does no harm here.
std::vector<const CONNLIB_LINK_SOCKET*> g_broken;

int timesBroken(const ConnLibCore_SocketPtr& link)
{
    std::lock_guard<std::mutex> lock(g_brokenLock);
    return int(std::count(g_broken.begin(), g_broken.end(), link.get()));
}
std::atomic<uint32_t> g_lastIndication{0};
std::atomic<uint32_t> g_lastIndicationLength{0};

// Holds one link and its endpoint for each test and records what the library reports. The handlers
// run outside the test thread, so what they store is atomic or under g_brokenLock.
class ConnLibLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConnLibCore_Settings_ConfigRead();
        ConnLibCore_Socket_SetHandlers(
            [](uint32_t id, const uint8_t*, uint32_t length) {
                // The length is stored before the id, so a test that sees the new id also sees the
                // length that came with it.
                g_lastIndicationLength = length;
                g_lastIndication = id;
            },
            [](const ConnLibCore_SocketPtr& broken) {
                std::lock_guard<std::mutex> lock(g_brokenLock);
                g_broken.push_back(broken.get());
            });
        {
            std::lock_guard<std::mutex> lock(g_brokenLock);
            g_broken.clear();
        }
        g_lastIndication = 0;
    }
    void TearDown() override
    {
        // Some tests have closed the link already or never opened one; the call then gets an empty
        // link and endpoint.
        ConnLibCore_Service_Close(link, endpoint);
        ConnLibCore_Socket_CompletionStop();
        // The completion thread is stopped first, so the handlers are not taken away while it may
        // still call them.
        ConnLibCore_Socket_SetHandlers(nullptr, nullptr);
    }

    // Open takes the port from g_ConnLibCore and not as an argument, so it has to be set first.
    void openTo(uint16_t port)
    {
        g_ConnLibCore.ServicePort = port;
        ASSERT_EQ(ConnLibCore_Service_Open(link, endpoint), 0);
        ASSERT_TRUE(link);
        ASSERT_TRUE(endpoint);
    }

    ConnLibCore_SocketPtr link;
    ConnLibCore_EndpointPtr endpoint;
};

} // namespace

TEST_F(ConnLibLink, ChecksTheDaemonsVersionAndSetsModes)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    openTo(daemon->port());
    EXPECT_EQ(endpoint->port(), daemon->port());
    EXPECT_EQ(ConnLibCore_Service_GetVersion(link), 0);
    EXPECT_EQ(ConnLibCore_Service_SetMode(1, link), 0);
    EXPECT_EQ(ConnLibCore_Service_SetMode(2, link), 0);
    EXPECT_EQ(ConnLibCore_Service_SetMode(3, link), -4) << "refused without being sent";
    EXPECT_EQ(ConnLibCore_Service_SetMode(1, nullptr), -4);
    EXPECT_EQ(ConnLibCore_Service_GetVersion(nullptr), -4);

    // A request the daemon does not handle comes back with Status 8.
    ConnLibCore_Block request = ConnLibCore_WriteBlockAlloc();
    auto* head = reinterpret_cast<_CONN_STACK_COMMON_REQUEST*>(request.get());
    // Cleared so that fields not set below go out as zeros and not as whatever the block held.
    std::memset(head, 0, sizeof *head);
    head->MessageType = CONN_MSG_TYPE_REQUEST;
    head->RequestId = GenerateRequestId();
    ConnProtBuildHeader(CONN_MSG_CONNECT, sizeof *head, &head->StackHeader);
    uint8_t answer[CONNLIB_BLOCK_SIZE];
    uint32_t length = 0;
    uint32_t status = 0;
    // The result and the status answer different questions: 0 means that an answer arrived, and
    // the daemon's refusal shows only in status.
    EXPECT_EQ(ConnLibCore_Service_MessageSend(link, std::move(request), sizeof *head, answer, &length, &status), 0);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(status, 8u);

    ConnLibCore_Service_Close(link, endpoint);
    EXPECT_FALSE(link);
    EXPECT_FALSE(endpoint);
    // Close emptied the link, so this fails with -4 before anything is sent, and status is set to
    // 1 although no daemon answered.
    EXPECT_EQ(ConnLibCore_Service_MessageSend(link, ConnLibCore_WriteBlockAlloc(), 20, answer, &length, &status), -4);
    EXPECT_EQ(status, 1u);
}

// Four threads make 25 version checks each, 100 exchanges over one link. A response given to the
// wrong requester or lost would make a check fail and be counted.
TEST_F(ConnLibLink, ManyRequestersShareOneLink)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    openTo(daemon->port());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                if (ConnLibCore_Service_GetVersion(link) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ConnLibLink, ResponseArrivingBeforeTheWaitEndsItAtOnce)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    openTo(daemon->port());
    auto [request, id] = versionRequest();
    // The pending item exists before the request leaves, as the send does it.
    auto item = ConnRequestItemAlloc(&g_ConnLibCore.RequestList, id);
    ConnLibCore_Socket_SendAsync(link, std::move(request), sizeof(_CONN_STACK_VERSION_REQ));
    // Nobody waits on the item yet; for up to three seconds the test watches for the response to
    // mark it as woken.
    for (int i = 0; i < 300 && item->SignalState.load() != SIGNAL_STATE_WAKEUP; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(item->SignalState.load(), SIGNAL_STATE_WAKEUP) << "the response never arrived";

    const auto start = steady_clock::now();
    // The wake-up came before the wait, so the wait has to notice the state by itself. It may take
    // 5000 ms but must return within 500; a missed wake-up would use up the whole time.
    EXPECT_EQ(ConnRequestItemTimedWait(&g_ConnLibCore.RequestList, item, 5000), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    ASSERT_EQ(item->ResponseLength, 96u);
    EXPECT_EQ(ConnProtReadU32(item->ResponseBuffer, 16), id);
    // The test allocated the item itself instead of going through MessageSend, so it also has to
    // free it.
    ConnRequestItemFree(&g_ConnLibCore.RequestList, item);
}

// The link breaks about 50 ms into a 400 ms wait. The requester is still held for the whole time
// and gets a time-out, while the break is reported separately through the handler.
TEST_F(ConnLibLink, DaemonDyingMidWaitEndsTheWaitInTimeOut)
{
    auto daemon = startServingDaemon();
    ASSERT_TRUE(daemon);
    openTo(daemon->port());
    ASSERT_EQ(ConnLibCore_Service_GetVersion(link), 0);
    g_ConnLibCore.ResponseTimeoutMS = 400;

    daemon->signal(SIGSTOP); // the request reaches a daemon that cannot answer it
    ASSERT_TRUE(daemon->waitStopped());
    long result = 0;
    uint32_t status = 0;
    const auto start = steady_clock::now();
    // MessageSend blocks until the answer or the time-out, so it runs on a thread of its own while
    // the test kills the daemon. Its results are read only after the join.
    std::thread requester([&] {
        auto [request, id] = versionRequest();
        uint8_t answer[CONNLIB_BLOCK_SIZE];
        uint32_t length = 0;
        result = ConnLibCore_Service_MessageSend(link, std::move(request), 20, answer, &length, &status);
    });
    std::this_thread::sleep_for(milliseconds(50));
    // SIGKILL also ends a stopped process; the kernel then closes its sockets, which is what
    // breaks the link.
    daemon->signal(SIGKILL);
    requester.join();
    EXPECT_EQ(result, -7);
    EXPECT_EQ(status, 7u);
    // 10 ms below the time-out set above, to leave room for rounding.
    EXPECT_GE(steady_clock::now() - start, milliseconds(390));
    // The report comes from another thread and may lag behind the requester, so it gets up to a
    // second.
    for (int i = 0; i < 100 && timesBroken(link) == 0; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(timesBroken(link), 1);
    // GetVersion gives -18 both when no answer comes and when the version is wrong, whereas
    // MessageSend gave -7 for the time-out.
    EXPECT_EQ(ConnLibCore_Service_GetVersion(link), -18) << "no answer on a broken link";
}

TEST_F(ConnLibLink, NoDaemonListeningFailsTheOpen)
{
    // Nothing listens on this port, so the connection is refused. The failed open must leave both
    // results empty, because TearDown passes them to Close.
    g_ConnLibCore.ServicePort = freeLoopbackPort();
    EXPECT_EQ(ConnLibCore_Service_Open(link, endpoint), -1);
    EXPECT_FALSE(link);
    EXPECT_FALSE(endpoint);
}

TEST_F(ConnLibLink, ResponsesAnsweredOutOfOrderReachTheirRequesters)
{
    std::atomic<uint32_t> secondId{0};
    FakeDaemon fake([&secondId](int fd) {
        // Both requests are read before either is answered, so two items are pending at once and
        // the order of the answers can be reversed.
        auto first = readBytes(fd, 20);
        auto second = readBytes(fd, 20);
        if (!first || !second)
            return;
        // Stored before any answer leaves, so it is set by the time the requesters have been
        // joined.
        secondId = getU32(*second, 16);
        // Answer the later request first, each with a status of its own.
        writeBytes(fd, response(2, getU32(*second, 16), 5));
        writeBytes(fd, response(2, getU32(*first, 16), 6));
        readBytes(fd, 1, 2000); // until the library closes
    });
    openTo(fake.port());
    struct Result {
        uint32_t id = 0;
        uint32_t answeredId = 0;
        uint32_t status = 0;
        long result = 1;
    };
    Result results[2];
    std::vector<std::thread> requesters;
    for (Result& r : results) {
        requesters.emplace_back([&r, this] {
            auto [request, id] = versionRequest();
            r.id = id;
            uint8_t answer[CONNLIB_BLOCK_SIZE];
            uint32_t length = 0;
            r.result = ConnLibCore_Service_MessageSend(link, std::move(request), 20, answer, &length, &r.status);
            // Read from the answer itself, to show that each requester got the response carrying
            // its own id.
            r.answeredId = ConnProtReadU32(answer, 16);
        });
    }
    for (std::thread& t : requesters)
        t.join();
    for (const Result& r : results) {
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.answeredId, r.id);
    }
    // Whichever request reached the daemon second got status 5 (ids are taken before the race to the wire).
    const Result& later = results[0].id == secondId ? results[0] : results[1];
    // Say the first requester took id 7 and the second id 8, but 8 reached the daemon first. Then
    // secondId is 7, so results[0] is the later one and must have status 5, and results[1] must
    // have 6.
    const Result& earlier = results[0].id == secondId ? results[1] : results[0];
    EXPECT_EQ(later.status, 5u);
    EXPECT_EQ(earlier.status, 6u);
    // Closed here and not left to TearDown: the fake daemon is destroyed before that, and its join
    // would otherwise wait two seconds for the script's last read.
    ConnLibCore_Service_Close(link, endpoint);
}

TEST_F(ConnLibLink, StrayAndShortMessagesAreDroppedAndTheLinkStays)
{
    FakeDaemon fake([](int fd) {
        auto request = readBytes(fd, 20);
        if (!request)
            return;
        const uint32_t id = getU32(*request, 16);
        writeBytes(fd, response(5, id, 0));            // DATA: an id the library never sends
        writeBytes(fd, message(2, {}, 12));            // a header with no body
        // Status occupies bytes 20 to 23, so a response needs at least 24 bytes to be matched and
        // delivered.
        writeBytes(fd, message(2, {2, id}, 20));       // too short to carry a Status
        writeBytes(fd, response(7, 0, 0, 488));        // DEVICEADD goes to the listener
        std::vector<uint8_t> version = response(2, id, 0, 96);
        version[24] = 2;                               // MajorVersion 2, MinorVersion 0
        // The real answer goes last. The link is read in order, so once GetVersion returns, the
        // messages before it have been dealt with and the indication can be checked without
        // waiting.
        writeBytes(fd, version);
        readBytes(fd, 1, 2000);
    });
    openTo(fake.port());
    EXPECT_EQ(ConnLibCore_Service_GetVersion(link), 0);
    EXPECT_EQ(g_lastIndication.load(), 7u);
    EXPECT_EQ(g_lastIndicationLength.load(), 488u);
    EXPECT_EQ(timesBroken(link), 0);
    ConnLibCore_Service_Close(link, endpoint);
}

TEST_F(ConnLibLink, TheDaemonsAnswersCutAnywhereAreReadAlike)
{
    // The daemon's side of one exchange, for the RequestId the library took.
    const auto answers = [](uint32_t id) {
        std::vector<uint8_t> version = response(2, id, 0, 96);
        version[24] = 2;
        streamcuts::Conversation c;
        c.addBytes(response(5, id, 0));           // an id the library never sends
        c.addBytes(message(2, {}, 12));           // a header with no body
        c.addBytes(response(7, 0, 0, 488));       // DEVICEADD goes to the listener
        c.addBytes(message(2, {2, id}, 20));      // too short to carry a Status
        c.addBytes(response(8, 0, 0, 24));        // DEVICEREMOVE
        c.addBytes(version);
        return c;
    };
    // Static because the listen handler is a lambda without captures and could not reach a local
    // variable. It is cleared for each run.
    static std::vector<std::string> indications;
    // Plays the whole exchange once for a given set of cuts, with a new daemon and a new link, and
    // sums up the outcome as text for comparison.
    const auto read = [&](const std::vector<std::string_view>& pieces) {
        indications.clear();
        ConnLibCore_Socket_SetListenHandler([](uint32_t id, const uint8_t*, uint32_t length) {
            indications.push_back(std::to_string(id) + ":" + std::to_string(length));
        });
        FakeDaemon fake([&](int fd) {
            auto request = readBytes(fd, 20);
            if (!request)
                return;
            // The same cuts in the bytes made for this request's id.
            const streamcuts::Conversation c = answers(getU32(*request, 16));
            std::vector<std::string_view> cut;
            std::size_t at = 0;
            // The pieces were cut from the bytes made for id 0. Only the ids differ, not the
            // lengths, so each piece's size is applied to the bytes for the real id: sizes 24 and
            // 12 give bytes 0 to 23 and 24 to 35. The views point into c, which must live until
            // they are sent.
            for (std::string_view piece : pieces) {
                cut.push_back(std::string_view(c.bytes).substr(at, piece.size()));
                at += piece.size();
            }
            streamcuts::deliverPieces(fd, cut, {});
            readBytes(fd, 1, 2000);
        });
        openTo(fake.port());
        const long version = ConnLibCore_Service_GetVersion(link);
        ConnLibCore_Service_Close(link, endpoint);
        std::string outcome = "version " + std::to_string(version) + ", broken " + std::to_string(timesBroken(link));
        for (const std::string& indication : indications)
            outcome += ", " + indication;
        return outcome;
    };
    // The conversation is 24 + 12 + 488 + 20 + 24 + 96 = 664 bytes long. However it is cut, the
    // two indications must come through once each and in order, and the three unusable messages
    // must leave no trace.
    streamcuts::expectSameOutcome(answers(0), "version 0, broken 0, 7:488, 8:24", read);
}

TEST_F(ConnLibLink, RequestsToADaemonThatReadsSlowlyArriveWholeAndInOrder)
{
    constexpr std::size_t kBlocks = 60;
    // Both ends of the connection are in this process, so the script passes its descriptor to the
    // test, which uses it to find the library's end.
    std::atomic<int> daemonEnd{-1};
    std::mutex lock;
    std::string received;
    FakeDaemon fake([&](int fd) {
        streamcuts::shrinkBuffers(fd);
        daemonEnd = fd;
        // A daemon busy elsewhere: a little at a time, until everything came or the library closed.
        char buffer[256];
        // At most 256 bytes are taken at a time with a pause after each read, so the library sends
        // faster than the daemon reads. The loop ends when all blocks are in, on a close, or after
        // three seconds of silence.
        for (std::size_t total = 0; total < kBlocks * CONNLIB_BLOCK_SIZE;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0)
                return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            total += std::size_t(n);
            {
                std::lock_guard<std::mutex> guard(lock);
                received.append(buffer, std::size_t(n));
            }
            std::this_thread::sleep_for(microseconds(100));
        }
    });
    openTo(fake.port());
    // The kernel completes the connection before the script's thread has accepted it, so the open
    // can return while the descriptor is still unset.
    for (int i = 0; i < 500 && daemonEnd.load() < 0; ++i)
        std::this_thread::sleep_for(milliseconds(2));
    ASSERT_GE(daemonEnd.load(), 0);
    // Small buffers on the library's side too: its writes meet a full socket.
    streamcuts::shrinkBuffers(streamcuts::otherEndInProcess(daemonEnd.load()));
    std::string expected;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        ConnLibCore_Block block = ConnLibCore_WriteBlockAlloc();
        ASSERT_TRUE(block);
        std::memset(block.get(), 'a' + int(i % 26), CONNLIB_BLOCK_SIZE);
        // The letters repeat after 26 blocks, so blocks 0 and 26 are both filled with 'a'. The
        // index at the front tells them apart and makes a swapped pair visible.
        std::memcpy(block.get(), &i, sizeof i);
        // Copied before the send, which takes the block away.
        expected.append(reinterpret_cast<const char*>(block.get()), CONNLIB_BLOCK_SIZE);
        ConnLibCore_Socket_SendAsync(link, std::move(block), CONNLIB_BLOCK_SIZE);
    }
    // Compares only the sizes; whether the bytes are right and in order is checked once, after the
    // wait.
    const auto whole = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return received.size() >= expected.size();
    };
    for (int i = 0; i < 2500 && !whole(); ++i)
        std::this_thread::sleep_for(milliseconds(2));
    // The script's thread may still be appending if the wait ran out, so the comparison holds the
    // lock as well.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
}

TEST_F(ConnLibLink, VersionOtherThanTwoZeroIsAMismatch)
{
    FakeDaemon fake([](int fd) {
        auto request = readBytes(fd, 20);
        if (!request)
            return;
        std::vector<uint8_t> version = response(2, getU32(*request, 16), 0, 96);
        version[24] = 2;
        // The major version at offset 24 is right and the status is 0, so the minor version at
        // offset 28 is the only ground for the mismatch.
        version[28] = 1; // MinorVersion 1
        writeBytes(fd, version);
        readBytes(fd, 1, 2000);
    });
    openTo(fake.port());
    EXPECT_EQ(ConnLibCore_Service_GetVersion(link), -18);
    ConnLibCore_Service_Close(link, endpoint);
}

TEST_F(ConnLibLink, MessageTooLongForTheBlockBreaksTheLink)
{
    FakeDaemon fake([](int fd) {
        // Sent without any request: the library reads the link as soon as it is open, so the
        // length in this header is enough to break it.
        writeBytes(fd, message(2, {2, 1, 0}, 1025));
        readBytes(fd, 1, 2000);
    });
    openTo(fake.port());
    for (int i = 0; i < 300 && timesBroken(link) == 0; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(timesBroken(link), 1);
    // No answer can come over the broken link, so a short time-out keeps the version check from
    // holding up the test.
    g_ConnLibCore.ResponseTimeoutMS = 100;
    EXPECT_EQ(ConnLibCore_Service_GetVersion(link), -18);
    ConnLibCore_Service_Close(link, endpoint);
}

TEST_F(ConnLibLink, AServiceOfAnotherUserIsNotTrusted)
{
    // Only root may switch to another user id, which the child below has to do.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // Nobody binds the service's port first and waits for the library.
    int ready[2];
    // Carries the child's port number to the test. It also serves as the signal that the child is
    // listening.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. The socket is created after both calls, so it belongs to the other user. The
        // child leaves with _exit so that it does not run the test program's exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ::_exit(3);
        const uint16_t port = ntohs(address.sin_port);
        // Written only after listen has succeeded, so the test cannot try to connect too early.
        if (::write(ready[1], &port, sizeof port) != sizeof port)
            ::_exit(4);
        ::sleep(10); // ended by the test
        ::_exit(0);
    }
    ::close(ready[1]);
    uint16_t port = 0;
    // The test has closed its own write end, so if the child exits without writing, this read
    // meets the end of the pipe and does not block.
    const bool told = ::read(ready[0], &port, sizeof port) == sizeof port;
    ::close(ready[0]);
    if (told) {
        g_ConnLibCore.ServicePort = port;
        // The child listens but never accepts. The kernel completes the connection from the
        // backlog all the same, so the -1 does not come from a refused connection.
        EXPECT_EQ(ConnLibCore_Service_Open(link, endpoint), -1);
        EXPECT_FALSE(link);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child has been killed and reaped, since a failing ASSERT returns at
    // once and would leave it running.
    ASSERT_TRUE(told);
}
