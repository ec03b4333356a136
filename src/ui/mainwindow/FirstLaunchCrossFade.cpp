// The six opacity pairs of the cross-fade and the turns at either end.
#include "ui/mainwindow/FirstLaunchCrossFade.h"

namespace {
// Single-precision levels; the pairs are compared against exactly these.
constexpr float kLevels[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
constexpr int kTop = 5;
}  // namespace

void TimerTicker::start(int intervalMs, std::function<void()> tick)
{
    QObject::disconnect(m_connection);
    m_connection = QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
    m_timer.start(intervalMs);
}

FirstLaunchCrossFade::FirstLaunchCrossFade(std::function<void(float, float)> apply,
                                           std::unique_ptr<RepeatingTicker> ticker)
    : m_apply(std::move(apply))
    , m_ticker(ticker ? std::move(ticker) : std::make_unique<TimerTicker>())
{
}

void FirstLaunchCrossFade::start()
{
    m_countA = Started;
    set(0);
    m_ticker->stop();
    m_ticker->start(kIntervalMs, [this] { step(); });
}

void FirstLaunchCrossFade::stop() { m_ticker->stop(); }

void FirstLaunchCrossFade::set(int level)
{
    m_inside = kLevels[level];
    m_outside = kLevels[kTop - level];
    if (m_apply)
        m_apply(m_inside, m_outside);
}

void FirstLaunchCrossFade::step()
{
    int level = -1;
    for (int i = 0; i <= kTop; ++i) {
        if (m_inside == kLevels[i] && m_outside == kLevels[kTop - i])
            level = i;
    }
    if (level < 0)
        return;
    if (level == 0) {
        m_countA = Rising;
        set(1);
    }
    else if (level == kTop) {
        m_countA = Falling;
        set(kTop - 1);
    }
    else if (m_countA == Rising)
        set(level + 1);
    else if (m_countA == Falling)
        set(level - 1);
}
