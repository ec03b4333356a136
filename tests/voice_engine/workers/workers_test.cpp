// The network threads' building blocks: the sender's period and sleeps, the RTCP
// report schedule, and the receive wait and cycle on 127.0.0.1 (eventfd
// wake-up, resumption after a signal, incomplete datagrams, channels
// without receive bits).
#include "voice_engine/workers/ReceiveCycle.h"
#include "voice_engine/workers/RtcpReportSchedule.h"
#include "voice_engine/workers/SenderPacing.h"

#include "InteropSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using voice_interop::Bytes;
using voice_interop::LoopbackUdp;

TEST(SenderPacing, TenMsBaseWhenAnyPacketTimeIsNotAMultipleOf20)
{
    const int mixed[] = {20, 30}, even[] = {20, 40, 0, 60}, none[] = {0};
    EXPECT_TRUE(SenderNeedsTenMsBase(mixed, 2));
    EXPECT_FALSE(SenderNeedsTenMsBase(even, 4));
    EXPECT_FALSE(SenderNeedsTenMsBase(none, 1));
    SenderPacing p;
    p.start(true);
    EXPECT_EQ(p.periodUs(), 10000u);
    p.start(false);
    EXPECT_EQ(p.periodUs(), 20000u);
}

TEST(SenderPacing, SleepsUntilOnePeriodAfterTheLastRead)
{
    SenderPacing p;
    p.start(false);
    EXPECT_EQ(p.sleepUs(false, true, 0, 320), 1000u); // nothing taken: poll every 1 ms
    p.frameTaken(0, 1000000);
    EXPECT_EQ(p.sleepUs(true, true, 1000000 + 3000, 320), 17000u);
    EXPECT_EQ(p.sleepUs(true, false, 1000000 + 3000, 320), 1000u);
    EXPECT_EQ(p.sleepUs(true, true, 1000000 + 25000, 320), 20000u); // late: one period
    // The clock's 32-bit wrap between read and now.
    p.frameTaken(0, 0xFFFFF000u);
    EXPECT_EQ(p.sleepUs(true, true, 0x00000F00u, 320), 20000u - 0x1F00u);
}

TEST(SenderPacing, BacklogAboveHalfAFrameTakesOneMillisecondOff)
{
    SenderPacing p;
    p.start(false);
    for (int i = 0; i < 50; ++i)
        p.frameTaken(100, 0);
    EXPECT_EQ(p.sleepUs(true, true, 2000, 320), 18000u);
    for (int i = 0; i < 50; ++i)
        p.frameTaken(200, 0);
    EXPECT_DOUBLE_EQ(p.backlogMean(), 200.0); // the window holds the last 50 only
    EXPECT_EQ(p.sleepUs(true, true, 2000, 320), 17000u);
}

TEST(RtcpReportSchedule, OneReportPerCheckOddChannelsFirst)
{
    RtcpReportSchedule s;
    uint32_t last[RtcpReportSchedule::kChannels] = {};
    RtcpChannelState ch[RtcpReportSchedule::kChannels];
    for (int i : {0, 1, 2}) {
        ch[i].present = true;
        ch[i].lastReportMs = &last[i];
        ch[i].intervalMs = 2500;
    }
    std::vector<int> sent;
    uint32_t now = 10000;
    for (int pass = 0; pass < 600; ++pass, now += 100) {
        const int c = s.pass(ch, now);
        if (c >= 0)
            sent.push_back(c);
    }
    // Checks every tenth pass (1 s); the first check only starts the clocks,
    // and each later check sends at most one report, channel 1 before 0 and 2.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], 1);
    EXPECT_EQ(sent[1], 0);
    EXPECT_EQ(sent[2], 2);
    EXPECT_LE(sent.size(), 59u); // never more than one per check
}

TEST(RtcpReportSchedule, TheFirstReportWaitsOneInterval)
{
    RtcpReportSchedule s;
    uint32_t last = 0;
    RtcpChannelState ch[RtcpReportSchedule::kChannels];
    ch[4] = {true, &last, 2500};
    int firstPass = -1;
    for (int pass = 0; pass < 100 && firstPass < 0; ++pass)
        if (s.pass(ch, 100000 + uint32_t(pass) * 100) == 4)
            firstPass = pass;
    // First check at pass 1 (time 100100); due after 2500 ms, seen at a check.
    EXPECT_EQ(firstPass, 31);
}

TEST(ReceiveWait, TheWakeEventEndsTheWait)
{
    WakeEvent wake;
    std::vector<int> readable;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake.wake();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const WaitResult r = WaitForPackets({}, wake, 5000, readable);
    waker.join();
    EXPECT_EQ(r, WaitResult::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_TRUE(wake.consume());
    EXPECT_FALSE(wake.consume());
}

void onSignal(int) {}

// A receiving socket on 127.0.0.1 whose descriptor the cycle waits on.
struct BoundUdp {
    BoundUdp()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~BoundUdp() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

TEST(ReceiveWait, ASignalDoesNotCutTheWaitShort)
{
    struct sigaction sa {};
    sa.sa_handler = onSignal; // no SA_RESTART: select sees EINTR
    struct sigaction old {};
    sigaction(SIGUSR1, &sa, &old);
    WakeEvent wake;
    std::vector<int> readable;
    std::atomic<bool> done{false};
    const pthread_t waiter = pthread_self();
    std::thread signaller([&] {
        for (int i = 0; i < 5 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(waiter, SIGUSR1);
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    const WaitResult r = WaitForPackets({}, wake, 300, readable);
    const auto waited = std::chrono::steady_clock::now() - t0;
    done = true;
    signaller.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(r, WaitResult::Timeout);
    EXPECT_GE(waited, std::chrono::milliseconds(290));
}

TEST(ReceiveCycle, PacketsIncompleteDatagramsAndChannelsWithoutReceiveBits)
{
    BoundUdp ours;
    LoopbackUdp peer;
    WakeEvent wake;
    ReceiveCycle cycle(false);
    std::vector<Bytes> got;
    std::vector<ReceiveTarget> targets(1);
    targets[0].socket = ours.fd;
    targets[0].receives = true;
    targets[0].process = [&](uint8_t* p, int n) { got.emplace_back(p, p + n); };

    ASSERT_TRUE(peer.sendTo(ours.port, Bytes(8, 0x80)));
    ReceiveCycleResult r = cycle.run(targets, wake);
    EXPECT_EQ(r.incomplete, 1);
    EXPECT_TRUE(got.empty());

    ASSERT_TRUE(peer.sendTo(ours.port, Bytes(20, 0x80)));
    r = cycle.run(targets, wake);
    EXPECT_EQ(r.processed, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 20u);

    targets[0].receives = false;
    ASSERT_TRUE(peer.sendTo(ours.port, Bytes(20, 0x80)));
    r = cycle.run(targets, wake);
    EXPECT_EQ(r.processed, 0);
    EXPECT_EQ(got.size(), 1u);

    // Closing a channel wakes the thread; the next cycle goes on normally.
    wake.wake();
    EXPECT_EQ(cycle.run(targets, wake).wait, WaitResult::Woken);
    targets[0].receives = true;
    ASSERT_TRUE(peer.sendTo(ours.port, Bytes(12, 0x80)));
    EXPECT_EQ(cycle.run(targets, wake).processed, 1);
}

} // namespace
