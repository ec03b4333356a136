// The timers of the call windows: main-loop timers in the program, a clock
// driven by hand in tests.
#pragma once

#include <functional>
#include <memory>

class CallTimer {
public:
    virtual ~CallTimer() = default;
    // Restarts the timer; fire runs after the interval, and again every
    // interval when repeating.
    virtual void start(double seconds, bool repeating, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

using CallTimerFactory = std::function<std::unique_ptr<CallTimer>()>;

// Timers on the main loop.
CallTimerFactory mainLoopCallTimers();
