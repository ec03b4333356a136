// A hand-driven clock for the call windows' timers: advance() fires every
// timer that comes due, in time order.
#pragma once

#include "CallForwarding/CallTimer.h"

#include <algorithm>
#include <memory>
#include <vector>

// Timers made by factory() register themselves with the clock and fire only inside advance(), on
// the caller's thread, so no test waits for real time. Each timer keeps a reference to the clock
// and the clock keeps a bare pointer back, which the timer's destructor removes; the clock must
// therefore outlive its timers.
class FakeCallClock {
public:
    CallTimerFactory factory()
    {
        return [this] { return std::make_unique<Timer>(*this); };
    }

    void advance(double seconds)
    {
        const double end = m_now + seconds;
        for (;;) {
            // The search starts afresh after each firing because a callback may start, cancel or
            // destroy timers. The 1e-9 margin absorbs rounding, so ten steps of 0.1 still reach a
            // timer due at 1.0.
            Timer* next = nullptr;
            for (Timer* t : m_timers)
                if (t->active && t->due <= end + 1e-9 && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            m_now = next->due;
            // The timer is rearmed or switched off before its callback runs, so a start() or
            // cancel() made in the callback has the last word.
            if (next->repeating)
                next->due += next->interval;
            else
                next->active = false;
            // The function is copied because the callback may restart or destroy its own timer,
            // which would replace or free the function while it runs.
            const std::function<void()> fire = next->fire;
            fire();
        }
        m_now = end;
    }

private:
    struct Timer : CallTimer {
        explicit Timer(FakeCallClock& c) : clock(c) { clock.m_timers.push_back(this); }
        ~Timer() override { std::erase(clock.m_timers, this); }
        void start(double seconds, bool repeat, std::function<void()> f) override
        {
            interval = seconds;
            repeating = repeat;
            fire = std::move(f);
            due = clock.m_now + seconds;
            active = true;
        }
        void cancel() override { active = false; }
        bool isActive() const override { return active; }

        FakeCallClock& clock;
        double interval = 0;
        double due = 0;
        bool repeating = false;
        bool active = false;
        std::function<void()> fire;
    };

    double m_now = 0;
    std::vector<Timer*> m_timers;
};
