// The tick thread sleeps to absolute CLOCK_MONOTONIC times, so handler run
// time and wake-up latency do not accumulate into drift.
#include "voice_engine/dal/PeriodicTimer.h"

#include "voice_engine/dal/TaskPriority.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

std::atomic<uint32_t> g_timer_last_timeout{0};

namespace {

class TickThread {
public:
    TickThread(std::chrono::milliseconds period, LITimerProc handler)
        : period_(period), handler_(handler), thread_([this] { run(); })
    {
    }

    // The thread sees the stop at its next period at the latest.
    ~TickThread()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "NAE_Tick");
        DAL_SetTaskPriority(pthread_self());
        // A plain absolute sleep: far cheaper per period than a timed wait
        // on a condition, and nothing but the period ends it.
        const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(period_).count();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        advance(next, period);
        while (!stop_.load()) {
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            if (stop_.load())
                return;
            handler_();
            advance(next, period);
            // After a long stall start afresh rather than firing a burst.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (nanoseconds(now) - nanoseconds(next) > 10 * period) {
                next = now;
                advance(next, period);
            }
        }
    }

    static int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
    static void advance(timespec& t, int64_t ns)
    {
        const int64_t total = nanoseconds(t) + ns;
        t.tv_sec = time_t(total / 1000000000);
        t.tv_nsec = long(total % 1000000000);
    }

    const std::chrono::milliseconds period_;
    const LITimerProc handler_;
    std::atomic<bool> stop_{false};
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
