/*
 * Runs CallTimer on Qt's event loop: a QTimer calls the stored callback at each timeout, and the
 * factory gives its caller a new, independent timer each time.
 */
#include "CallForwarding/CallTimer.h"

#include <QTimer>

namespace {

class MainLoopCallTimer : public CallTimer {
public:
    MainLoopCallTimer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback may restart or cancel this timer.
            const std::function<void()> fire = m_fire;
            // start() overwrites m_fire, so calling the member itself could destroy the callable
            // while it runs.
            if (fire)
                fire();
        });
    }
    void start(double seconds, bool repeating, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.setSingleShot(!repeating);
        // Fractions of a millisecond are cut off: 1.5 gives 1500, 0.0004 gives 0.
        m_timer.start(static_cast<int>(seconds * 1000));
    }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

CallTimerFactory mainLoopCallTimers()
{
    return [] { return std::make_unique<MainLoopCallTimer>(); };
}
