// Main-loop one-shot timers and the test factory.
#include "ui/dashboard/OneShotTimer.h"

#include <cmath>

namespace {
OneShotTimer::Factory& factory()
{
    static OneShotTimer::Factory instance;
    return instance;
}
}  // namespace

std::unique_ptr<OneShotTimer> OneShotTimer::make()
{
    return factory() ? factory()() : std::make_unique<MainLoopOneShotTimer>();
}

void OneShotTimer::setFactoryForTesting(Factory f) { factory() = std::move(f); }

MainLoopOneShotTimer::MainLoopOneShotTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The callback may restart or destroy this timer.
        auto fire = m_fire;
        if (fire)
            fire();
    });
}

void MainLoopOneShotTimer::start(double seconds, std::function<void()> fire)
{
    m_fire = std::move(fire);
    m_timer.start(int(std::lround(seconds * 1000)));
}
