// The engine's calls against its worker threads, each step scripted: a
// stream change while the jitter-buffer worker decodes, RTCP packets of one
// channel made on two threads, a stop that comes before a thread took its
// start, terminating with channels left, and a channel deleted under a
// thread that has just read it. Run under the sanitizers as well.
#include "EngineTestSupport.h"

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/NAEInterface.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

class EngineOrder : public EngineFixture {};

// Holds one engine thread inside a callback of ours until the test lets it
// go (or the bound passes, so that nothing waits for ever).
class Hold {
public:
    void arm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        held_ = released_ = false;
    }
    // Called on the engine's thread; holds when armed and wanted.
    void enter(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!armed_)
            return;
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, bound, [&] { return released_; });
    }
    // Whether the thread came into the hold since it was armed.
    bool waitUntilHeld(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return held_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false, held_ = false, released_ = false;
};

// --- Stream changes wait for the jitter-buffer worker ------------------------

Hold decodeHold;

int holdInDecode(int, unsigned char*, unsigned, unsigned)
{
    decodeHold.enter(5000ms);
    return 0;
}

// The worker decodes the channel's received frames while the test holds it
// in the receive recording hook (called before each frame's decode). A
// stream change may touch the stream table only once the worker reports its
// pause; when it never does within the engine's bound, the change is refused
// and the call goes on untouched.
TEST_F(EngineOrder, StreamChangeWaitsForTheJitterBufferWorker)
{
    struct Case {
        const char* name;
        std::function<int(int ch)> change;
        bool workerComesBack;
    } const cases[] = {
        {"delete stream 0", [](int ch) { return NAE_DeleteStream(ch, 0); }, true},
        {"create a stream", [](int ch) { return NAE_CreateStream(ch, 0x5EED); }, true},
        {"delete stream 0, worker held past the bound", [](int ch) { return NAE_DeleteStream(ch, 0); }, false},
    };
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ch = configuredChannel("PCMU");
        ASSERT_EQ(NAE_SetExternalRecordingHandler(ch, 0, 2, holdInDecode), 0);
        ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
        CSessionTxRx& session = *cFramework.session(ch);
        decodeHold.arm();
        bool holding = false;
        for (int i = 0; i < 300 && !holding; ++i) {
            const std::vector<uint8_t> packet = pcmuPacket(uint16_t(10 + i), 1600 + 160 * uint32_t(i), 0x55);
            ASSERT_EQ(NAE_ExternalRecvRTP(ch, packet.data(), int(packet.size())), 0);
            holding = decodeHold.waitUntilHeld(10ms);
        }
        ASSERT_TRUE(holding) << "the worker decoded nothing";

        std::future<int> changed = std::async(std::launch::async, c.change, ch);
        EXPECT_EQ(changed.wait_for(300ms), std::future_status::timeout) << "the change did not wait for the worker";
        EXPECT_NE(session.m_pRxStream[0], nullptr);
        EXPECT_EQ(session.m_nStreams, 0);
        if (c.workerComesBack) {
            decodeHold.release();
            ASSERT_EQ(changed.wait_for(3s), std::future_status::ready);
            EXPECT_GE(changed.get(), 0);
        } else {
            ASSERT_EQ(changed.wait_for(4s), std::future_status::ready);
            EXPECT_EQ(changed.get(), -1);
            EXPECT_EQ(NAE_GetLastError(), 18);
            EXPECT_NE(session.m_pRxStream[0], nullptr) << "the table changed under the worker";
            decodeHold.release();
        }
        EXPECT_EQ(cFramework.m_media.m_iFRMStatus.load(), kFrmRunning);
        EXPECT_EQ(NAE_StopFDSR(ch), 0);
        EXPECT_EQ(NAE_DeleteChannel(ch), 0);
    }
    ASSERT_EQ(NAE_SetExtRecvRTPSupport(0), 0);
}

// --- RTCP packets of one channel are made one at a time ---------------------

struct RtcpSends {
    std::mutex mutex;
    int inside = 0;
    bool overlapped = false;
    int heldChannel = -1;
    std::vector<std::pair<int, int>> sent; // channel, packet type, in the order they went out
};
RtcpSends rtcpSends;
Hold reportHold;

// The RTCP packets leave through the external send hook, each protected with
// SRTCP (the header stays readable). The sender report of the channel the
// test names is held there.
int sendRtcp(int ch, const void* packet, int length)
{
    const int type = length > 1 ? static_cast<const uint8_t*>(packet)[1] : -1;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(rtcpSends.mutex);
        rtcpSends.overlapped = rtcpSends.overlapped || rtcpSends.inside > 0;
        ++rtcpSends.inside;
        hold = type == 200 && ch == rtcpSends.heldChannel;
    }
    if (hold)
        reportHold.enter(3000ms);
    std::lock_guard<std::mutex> lock(rtcpSends.mutex);
    --rtcpSends.inside;
    rtcpSends.sent.emplace_back(ch, type);
    return 0;
}

// The RTCP send thread makes each sender report in its channel's sending
// RTCP instance and protects it with the channel's SRTCP stream; an APP
// packet asked for by the caller, or the BYE of a channel stopped beside
// another, is made in the same instance with the same stream. Each waits for
// a report on its way out, and goes out after it.
TEST_F(EngineOrder, StreamingRtcpPacketsOfAChannelAreMadeOneAtATime)
{
    struct Case {
        const char* name;
        int channels;
        int sentType;
        std::function<int(int held)> send;
    } const cases[] = {
        {"APP from the caller", 1, 204,
         [](int held) {
             const unsigned char data[4] = {1, 2, 3, 4};
             return NAE_SendRTCPAPP(held, 1, reinterpret_cast<const unsigned char*>("TEST"), data, 4);
         }},
        {"BYE of a channel stopped beside another", 2, 203, [](int held) { return NAE_StopFDSR(held); }},
    };
    const char key[] = "0123456789abcdefghij0123456789";
    ASSERT_EQ(NAE_SetExtRTCPSendHandler(sendRtcp, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> channels;
        for (int i = 0; i < c.channels; ++i) {
            const int ch = configuredChannel("PCMU");
            ASSERT_EQ(NAE_EnableRTCP(ch, 1), 0);
            ASSERT_EQ(NAE_EnableSRTP(ch, 3, 1, key, 30), 0);
            channels.push_back(ch);
        }
        const int held = channels.back();
        {
            std::lock_guard<std::mutex> lock(rtcpSends.mutex);
            rtcpSends.overlapped = false;
            rtcpSends.sent.clear();
            rtcpSends.heldChannel = held;
        }
        reportHold.arm();
        for (int ch : channels)
            ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
        ASSERT_TRUE(reportHold.waitUntilHeld(6s)) << "no sender report";

        std::future<int> sent = std::async(std::launch::async, c.send, held);
        EXPECT_EQ(sent.wait_for(300ms), std::future_status::timeout) << "the packet did not wait for the report";
        reportHold.release();
        ASSERT_EQ(sent.wait_for(3s), std::future_status::ready);
        EXPECT_EQ(sent.get(), 0);
        {
            std::lock_guard<std::mutex> lock(rtcpSends.mutex);
            EXPECT_FALSE(rtcpSends.overlapped);
            const auto& order = rtcpSends.sent;
            const auto report = std::find(order.begin(), order.end(), std::make_pair(held, 200)) - order.begin();
            const auto packet = std::find(order.begin(), order.end(), std::make_pair(held, c.sentType)) - order.begin();
            EXPECT_LT(packet, std::ssize(order)) << "the packet never went out";
            EXPECT_LT(report, packet) << "the packet went out before the report";
            rtcpSends.heldChannel = -1;
        }
        for (int ch : channels) {
            if (cFramework.session(ch)->m_directionStatus.load() != 0) {
                EXPECT_EQ(NAE_StopFDSR(ch), 0);
            }
            EXPECT_EQ(NAE_DeleteChannel(ch), 0);
        }
    }
    NAE_SetExtRTCPSendHandler(nullptr, 0);
}

// --- A stop that comes before a sending thread took its start ---------------

Hold traceHold;
std::atomic<const char*> heldLine{nullptr};

void holdAtLine(const char* format)
{
    const char* wanted = heldLine.load();
    if (wanted && std::strcmp(format, wanted) == 0)
        traceHold.enter(500ms);
}

// The sender is held at a trace line of its own: before its wait for a start
// (the previous call's stop brought it there), or in the set-up step of the
// start it took. The start does not wait for the sender, and the stop comes
// meanwhile: right after a call's start, or after a start that found no
// microphone (which the program follows with a stop at once). Once let go,
// the sender must not run for a call that is over.
TEST_F(EngineOrder, StreamingStopBeforeTheSenderTookItsStartLeavesItIdle)
{
    struct Case {
        const char* line;
        bool previousCall;
        bool microphone;
    } const cases[] = {
        {"SENDTASK_STATE_IDLE\n", true, true},
        {"SendTask Start\r\n", false, false},
    };
    ZTraceSetObserver(holdAtLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const int ch = configuredChannel("PCMU");
        ASSERT_EQ(NAE_EnableRTCP(ch, 1), 0);
        heldLine = c.line;
        traceHold.arm();
        if (c.previousCall) {
            ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
            ASSERT_EQ(NAE_StopFDSR(ch), 0);
        }
        soundDevice().failCaptureOpen(!c.microphone);
        EXPECT_EQ(NAE_StartFDSR(ch, 0, 3, 0), c.microphone ? 0 : -1);
        soundDevice().failCaptureOpen(false);
        ASSERT_TRUE(traceHold.waitUntilHeld(2s));
        EXPECT_EQ(NAE_StopFDSR(ch), 0);
        traceHold.release();
        heldLine = nullptr;
        // Time for a thread that kept a stale start to take it.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(cFramework.m_iSendTaskState.load(), kTaskIdle);
        EXPECT_EQ(cFramework.m_iRTCPSendTaskState.load(), kTaskIdle);
        EXPECT_EQ(NAE_DeleteChannel(ch), 0);
    }
    ZTraceSetObserver(nullptr);
}

// --- Terminating with channels left -----------------------------------------

// A channel left streaming with a stream added, and one left set up: the
// engine's end gives every jitter-buffer instance back, so a process that
// terminates this way twenty times still plays its next call.
TEST_F(EngineOrder, StreamingTerminateGivesEveryJitterBufferBack)
{
    const int streaming = configuredChannel("PCMU");
    configuredChannel("PCMA");
    ASSERT_EQ(NAE_StartFDSR(streaming, 0, 3, 0), 0) << NAE_GetLastError();
    ASSERT_GE(NAE_CreateStream(streaming, 0xC0FFEE), 0) << NAE_GetLastError();
    ASSERT_EQ(NAE_Terminate(), 0);
    for (int i = 0; i < kJbcInstances; ++i) {
        EXPECT_EQ(JBControl[i].inUse, 0) << "instance " << i;
        EXPECT_EQ(pJBC_CH[i], nullptr) << "instance " << i;
    }
    ASSERT_EQ(NAE_Init(), 0);
}

// --- A channel deleted under a thread that has just read it -----------------

// The network threads, the tick and the sender's set-up read every slot of
// the channel table without the engine's lock, and may go on reading the
// session they found after NAE_DeleteChannel took it out of the table. It
// stays readable until the engine ends; the slot is given out again.
TEST_F(EngineOrder, DeletedChannelsSessionStaysReadableUntilTheEngineEnds)
{
    configuredChannel("PCMU");
    const int ch = configuredChannel("PCMU");
    ASSERT_GT(ch, 0); // a session of its own, not the engine's first
    const CSessionTxRx* seen = cFramework.session(ch);
    ASSERT_EQ(NAE_DeleteChannel(ch), 0);
    EXPECT_EQ(cFramework.session(ch), nullptr);
    // What the RTCP send thread and the sender's set-up read next.
    EXPECT_EQ(seen->m_directionStatus.load(), 0);
    EXPECT_EQ(seen->m_sendCodec, nullptr);

    const int again = configuredChannel("PCMA");
    EXPECT_EQ(again, ch);
    ASSERT_EQ(NAE_StartFDSR(again, 0, 3, 0), 0) << NAE_GetLastError();
    EXPECT_EQ(NAE_StopFDSR(again), 0);
}

} // namespace
