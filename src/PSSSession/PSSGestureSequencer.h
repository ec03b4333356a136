// Plays synthesized gestures out on the main thread in fixed steps, one
// gesture at a time: a gesture queued while another runs waits for it.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class PSSGestureSequencer : public QObject {
    Q_OBJECT
public:
    struct Step {
        int stepsBefore = 0;
        std::function<void()> action;
    };

    explicit PSSGestureSequencer(QString name, double stepInterval);
    const QString& name() const { return m_name; }
    void enqueue(std::vector<Step> gesture);
    bool isIdle() const { return m_steps.empty(); }
    // Drops the running gesture and every waiting one.
    void cancel();

private:
    void runDueSteps();

    QString m_name;
    int m_stepMs;
    std::deque<Step> m_steps;
    QTimer m_timer;
};
