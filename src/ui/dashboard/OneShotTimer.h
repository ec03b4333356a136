// The one-shot timer of a notification row's hover delay: a main-loop timer
// in the application, a clock driven by hand in tests.
#pragma once

#include <QTimer>

#include <functional>
#include <memory>

class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Restarts the timer; fire runs once when the delay has passed.
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;

    using Factory = std::function<std::unique_ptr<OneShotTimer>()>;
    static std::unique_ptr<OneShotTimer> make();
    // An empty factory returns to main-loop timers.
    static void setFactoryForTesting(Factory factory);
};

class MainLoopOneShotTimer : public OneShotTimer {
public:
    MainLoopOneShotTimer();
    void start(double seconds, std::function<void()> fire) override;
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
