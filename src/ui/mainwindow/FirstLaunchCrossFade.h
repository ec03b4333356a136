// The first-launch view's cross-fade of two stacked images: every tick moves
// the pair one fifth towards the other image, then back, endlessly.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// A repeating tick source; the timer in the application, a hand-driven one in tests.
class RepeatingTicker {
public:
    virtual ~RepeatingTicker() = default;
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

class TimerTicker : public RepeatingTicker {
public:
    void start(int intervalMs, std::function<void()> tick) override;
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

class FirstLaunchCrossFade {
public:
    static constexpr int kIntervalMs = 200;
    enum Direction { Started = 1, Rising = 2, Falling = 0 };

    // apply receives the inside and outside opacities after each change.
    explicit FirstLaunchCrossFade(std::function<void(float inside, float outside)> apply,
                                  std::unique_ptr<RepeatingTicker> ticker = nullptr);

    // Inside transparent, outside opaque, then a step every 0.2 s.
    void start();
    void stop();
    void step();

    float inside() const { return m_inside; }
    float outside() const { return m_outside; }
    int countA() const { return m_countA; }

private:
    void set(int level);

    std::function<void(float, float)> m_apply;
    std::unique_ptr<RepeatingTicker> m_ticker;
    float m_inside = 0;
    float m_outside = 1;
    int m_countA = Started;
};
