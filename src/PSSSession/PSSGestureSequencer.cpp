// The step timer of synthesized gestures.
#include "PSSSession/PSSGestureSequencer.h"

PSSGestureSequencer::PSSGestureSequencer(QString name, double stepInterval)
    : m_name(std::move(name))
    , m_stepMs(int(stepInterval * 1000))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_steps.empty() && m_steps.front().stepsBefore > 0)
            --m_steps.front().stepsBefore;
        runDueSteps();
    });
}

void PSSGestureSequencer::enqueue(std::vector<Step> gesture)
{
    const bool wasIdle = m_steps.empty();
    for (Step& step : gesture)
        m_steps.push_back(std::move(step));
    if (wasIdle)
        runDueSteps();
}

void PSSGestureSequencer::cancel()
{
    m_timer.stop();
    m_steps.clear();
}

void PSSGestureSequencer::runDueSteps()
{
    while (!m_steps.empty() && m_steps.front().stepsBefore == 0) {
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        if (step.action)
            step.action();
    }
    if (!m_steps.empty())
        m_timer.start(m_stepMs);
}
