// The tick thread sleeps to absolute CLOCK_MONOTONIC times (steady_clock),
// so handler run time and wake-up latency do not accumulate into drift.
#include "voice_engine/dal/PeriodicTimer.h"

#include "voice_engine/dal/TaskPriority.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

std::atomic<uint32_t> g_timer_last_timeout{0};

namespace {

using Clock = std::chrono::steady_clock;

class TickThread {
public:
    TickThread(std::chrono::milliseconds period, LITimerProc handler)
        : period_(period), handler_(handler), thread_([this] { run(); })
    {
    }

    ~TickThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "NAE_Tick");
        DAL_SetTaskPriority(pthread_self());
        Clock::time_point next = Clock::now() + period_;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (wake_.wait_until(lock, next, [this] { return stop_; }))
                return;
            lock.unlock();
            handler_();
            lock.lock();
            next += period_;
            // After a long stall start afresh rather than firing a burst.
            const Clock::time_point now = Clock::now();
            if (now - next > 10 * period_)
                next = now + period_;
        }
    }

    const std::chrono::milliseconds period_;
    const LITimerProc handler_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

std::mutex timerMutex;
std::unique_ptr<TickThread> timer;

} // namespace

uint32_t LITimeSetEvent(uint32_t periodMs, uint32_t, LITimerProc handler, void*, uint32_t)
{
    std::lock_guard<std::mutex> lock(timerMutex);
    timer.reset();
    g_timer_last_timeout.store(0);
    if (handler && periodMs > 0)
        timer = std::make_unique<TickThread>(std::chrono::milliseconds(periodMs), handler);
    return 0;
}

int LIKillTimerEvent(void*)
{
    std::lock_guard<std::mutex> lock(timerMutex);
    timer.reset();
    return 0;
}
