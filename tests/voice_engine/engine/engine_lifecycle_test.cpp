// Engine start-up and shut-down cycles, with and without a streaming
// channel: every worker thread is up and idle after NAE_Init and has ended
// in state 6 after NAE_Terminate. Also built under ThreadSanitizer.
#include "EngineTestSupport.h"

#include "voice_engine/framework/NAEInterface.h"
#include "voice_engine/framework/NetworkThreads.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace enginetest;

namespace {

TEST(EngineLifecycle, RepeatedInitAndTerminateEndEveryThread)
{
    DAL_SetSoundBackend(&soundDevice());
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(NAE_Init(), 0);
        for (const std::atomic<int8_t>* state :
             {&cFramework.m_iSendTaskState, &cFramework.m_iRTPRecvTaskState, &cFramework.m_iRTCPRecvTaskState,
              &cFramework.m_iRTCPSendTaskState, &cFramework.m_media.m_iRenderTaskState,
              &cFramework.m_media.m_iRenderALTaskState})
            EXPECT_EQ(state->load(), kTaskIdle);
        if (cycle % 2) {
            const int ch = configuredChannel("PCMU");
            ASSERT_EQ(NAE_StartFDSR(ch, 0, 3, 0), 0) << NAE_GetLastError();
        }
        ASSERT_EQ(NAE_Terminate(), 0);
        for (const std::atomic<int8_t>* state :
             {&cFramework.m_iSendTaskState, &cFramework.m_iRTPRecvTaskState, &cFramework.m_iRTCPRecvTaskState,
              &cFramework.m_iRTCPSendTaskState, &cFramework.m_media.m_iRenderTaskState,
              &cFramework.m_media.m_iRenderALTaskState})
            EXPECT_EQ(state->load(), kTaskExit);
        EXPECT_EQ(NAE_Terminate(), 0);
    }
}

// A start-up that gave up waiting for a network thread ends it, and that end
// may come before the thread first runs: the thread must leave instead of
// going idle for ever under a join.
TEST(EngineLifecycle, NetworkThreadEndedBeforeItRunsLeaves)
{
    struct Thread {
        const char* name;
        void (*entry)(CFramework&);
        std::atomic<int8_t>& state;
        NAEMediaStartSignal& start;
    } const threads[] = {
        {"sender", NAE_SenderTask, cFramework.m_iSendTaskState, cFramework.m_hEventSendTaskStart},
        {"RTCP sender", NAE_RTCPSendTask, cFramework.m_iRTCPSendTaskState, cFramework.m_hEventRTCPSendTaskStart},
        {"RTP receiver", NAE_RecverTask, cFramework.m_iRTPRecvTaskState, cFramework.m_hEventRTPRecvTaskStart},
        {"RTCP receiver", NAE_RTCPRecvTask, cFramework.m_iRTCPRecvTaskState, cFramework.m_hEventRTCPRecvTaskStart},
    };
    for (const Thread& t : threads) {
        SCOPED_TRACE(t.name);
        t.state = kTaskExit; // the end, stored before the thread got to run
        std::promise<void> ended;
        std::future<void> done = ended.get_future();
        std::thread thread([&] {
            t.entry(cFramework);
            ended.set_value();
        });
        const bool left = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        EXPECT_TRUE(left);
        if (!left) { // let it go after all
            t.state = kTaskExit;
            t.start.wake();
        }
        thread.join();
        EXPECT_EQ(t.state.load(), kTaskExit);
    }
}

} // namespace
