// Wake events: a wake before the wait is kept, several count as one, and a
// timed wait without a wake ends in -7.
#include "modules/event/conn_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono;

TEST(ConnEvent, WakesBeforeTheWaitCountAsOne)
{
    _EVENT_ITEM event;
    ConnSvc_InitEvent(&event);
    ConnSvc_WakeupSignal(&event);
    ConnSvc_WakeupSignal(&event);
    const auto start = steady_clock::now();
    EXPECT_EQ(ConnSvc_TimedWaitSignal(&event, 2000), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    EXPECT_EQ(ConnSvc_TimedWaitSignal(&event, 30), -7);
    EXPECT_EQ(event.SignalState.load(), SIGNAL_STATE_IDLE);
    ConnSvc_DestEvent(&event);
}

TEST(ConnEvent, AWaitingThreadIsWokenByAnother)
{
    _EVENT_ITEM event;
    ConnSvc_InitEvent(&event);
    std::thread waker([&] {
        std::this_thread::sleep_for(milliseconds(20));
        ConnSvc_WakeupAllSignal(&event);
    });
    ConnSvc_WaitSignal(&event); // would hang the test if the wake were lost
    waker.join();
    EXPECT_EQ(event.SignalState.load(), SIGNAL_STATE_IDLE);

    ConnSvc_WakeupSignal(&event);
    ConnSvc_WaitSignal(&event); // stored wake: returns at once
}
