// Engine start-up and shut-down cycles, with and without a streaming
// channel: every worker thread is up and idle after NAE_Init and has ended
// in state 6 after NAE_Terminate. Also built under ThreadSanitizer.
#include "EngineTestSupport.h"

#include "voice_engine/framework/NAEInterface.h"

#include <gtest/gtest.h>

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

} // namespace
