// Life-cycle base of every long-running activity of the application. Operators
// form a tree: a parent starts its children, hears when each has started and
// stopped, and ends itself when a child that must not fail fails.
#pragma once

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZROperator;

// The parent's side of the tree; the application delegate adopts it without
// being an operator itself.
class ZROperatorParent {
public:
    virtual ~ZROperatorParent() = default;
    virtual void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) = 0;
    virtual void childOperatorDidStart(ZROperator* child) {}
};

extern const QString ZROperatorErrorDomain;

enum ZROperatorState : int {
    ZROperatorStateStopped = 0,
    ZROperatorStateSettingUp = 1,
    ZROperatorStateStarted = 2,
    ZROperatorStateTearingDown = 3,
};

class ZROperator : public QObject,
                   public ZROperatorParent,
                   public std::enable_shared_from_this<ZROperator> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<ZROperator>;

    ZROperator();
    // Stops the operator (with the base class's exeStop: a subclass that must
    // release something on destruction stops itself in its own destructor).
    ~ZROperator() override;

    ZROperatorParent* parentOperator() const { return m_parent.load(); }
    void setParentOperator(ZROperatorParent* parent) { m_parent.store(parent); }
    int state() const { return m_state.load(); }
    std::vector<Ptr> childOperators() const;

    bool shouldNotFail() const { return m_shouldNotFail; }
    void setShouldNotFail(bool v) { m_shouldNotFail = v; }
    bool shouldNotStopBySelf() const { return m_shouldNotStopBySelf; }
    void setShouldNotStopBySelf(bool v) { m_shouldNotStopBySelf = v; }
    bool ignoreRunLoop() const { return m_ignoreRunLoop; }
    void setIgnoreRunLoop(bool v) { m_ignoreRunLoop = v; }
    double graceTimeout() const;

    void start();
    void startWithTimeout(double seconds);
    void stop();
    void stopWithError(const platform::ErrorPtr& error);
    void gracefullyStopWithTimeout(double seconds);

    void startChildOperator(const Ptr& child);
    void startChildOperatorWithTimeout(const Ptr& child, double seconds);

    void printHierarchy() const { printHierarchyWithDepth(0); }
    void printHierarchyWithDepth(int depth) const;

    // The name used in log lines and the hierarchy dump.
    virtual QString className() const;
    // The level of the "Will start", "Started" and "Normally Ended" lines. An
    // operator made for each single message of a channel says them at the
    // debug level, where the channel's traffic shows; a stop with an error is
    // always told.
    virtual platform::log::Level lifecycleLogLevel() const { return platform::log::Level::Info; }

    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;
    void childOperatorDidStart(ZROperator* child) override {}

signals:
    void stateChanged(int state);

protected:
    // Runs on the main thread one loop pass after start; the default reports started at once.
    virtual void exeStart();
    // Call when set-up is complete; an override must call the base.
    virtual void didStart();
    // Releases resources during every stop; must not call back into stop.
    virtual void exeStop() {}
    // A graceful stop reached this operator; the default ends it at once.
    virtual void exeGraceStop();
    virtual void willStopWithError(const platform::ErrorPtr& error) {}
    // Last step of every stop; an override must call the base last (the parent is told there).
    virtual void didStopWithError(const platform::ErrorPtr& error);

    void willStartSettingUp();
    void willStartTearingDown();
    // The common end of every stop.
    void exeStopWithError(const platform::ErrorPtr& error);
    void startSettingUpTimerWithTimeInterval(double seconds);
    void settingUpTimedOut();
    void cancelSettingUpTimer();

    std::optional<std::chrono::steady_clock::time_point> tearingDownStartDate() const;

private:
    void setState(int state);
    void finishStop(const platform::ErrorPtr& error);
    void adoptChild(const Ptr& child);
    void removeChild(ZROperator* child);

    std::atomic<ZROperatorParent*> m_parent{nullptr};
    std::atomic<int> m_state{ZROperatorStateStopped};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_shouldNotFail{false};
    std::atomic<bool> m_shouldNotStopBySelf{false};
    std::atomic<bool> m_ignoreRunLoop{false};

    mutable std::mutex m_mutex; // guards the fields below; never held across calls out
    std::vector<Ptr> m_children;
    std::optional<std::chrono::steady_clock::time_point> m_tearingDownStartDate;
    double m_graceTimeout = 0;
    platform::RunLoop::Handle m_settingUpTimer;
};
