/*
 * Runs the life cycle of a tree of operators, from stopped through setting up and started,
 * optionally tearing down, back to stopped. start() claims the stopped state and schedules
 * exeStart; didStart marks success and tells the parent. stopWithError ends the children first,
 * then finishStop releases resources and reports upward, where the parent decides whether to end
 * too. A graceful stop instead waits for the children's reports before the parent says its own
 * farewell. The mutex guards the child list, timer handle and grace data; the state and the
 * stopping flag are atomics changed outside it.
 */
#include "common/ZROperator.h"

#include "platform/QtLog.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

using platform::ErrorPtr;
using platform::RunLoop;

const QString ZROperatorErrorDomain = QStringLiteral("ZROperatorErrorDomain");

namespace {
constexpr const char* kTag = "ZROperator";
constexpr const char* kExeStart = "exeStart";
constexpr const char* kStop = "stop";
constexpr const char* kExeStop = "exeStop";
constexpr const char* kSettingUpTimedOut = "settingUpTimedOut";

// Code 0 is the setup timeout; the other code used here, 1, means a child ended by itself although
// its parent needs it.
ErrorPtr operatorError(long code)
{
    return platform::makeError(ZROperatorErrorDomain, code,
                               code == 0 ? QStringLiteral("The operation was timed out.")
                                         : QStringLiteral("The operation stopped unexpectedly."));
}

void logLine(const QString& text, platform::log::Level level = platform::log::Level::Info)
{
    platform::log::write(level, kTag, text);
}
} // namespace

ZROperator::ZROperator() = default;

ZROperator::~ZROperator()
{
    // Virtual calls made from here reach only this class's versions, so a subclass that relies on
    // its own exeStop must be stopped before it is destroyed.
    stop();
    // Comes after stop(), which off the main thread may have queued an exeStop holding a bare
    // this; left pending, it would run on a destroyed object.
    RunLoop::cancelPerforms(this);
    std::vector<Ptr> children;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stop clears the list only if the operator was running, so children adopted while it
        // was stopped can still be here with a parent pointer about to dangle.
        children.swap(m_children);
    }
    for (auto& child : children)
        child->setParentOperator(nullptr);
}

std::vector<ZROperator::Ptr> ZROperator::childOperators() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_children;
}

double ZROperator::graceTimeout() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_graceTimeout;
}

std::optional<std::chrono::steady_clock::time_point> ZROperator::tearingDownStartDate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tearingDownStartDate;
}

QString ZROperator::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // Returns a malloc'ed buffer, or null on failure, when the mangled name is used; free accepts
    // both.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

void ZROperator::setState(int state)
{
    // Stored before the signal, so a directly connected slot that reads state() sees the new
    // value.
    m_state.store(state);
    emit stateChanged(state);
}

void ZROperator::start()
{
    int expected = ZROperatorStateStopped;
    // If several threads call start at once, one exchange succeeds and the others return.
    // willStartSettingUp then stores the same state again, which is what emits the signal.
    if (!m_state.compare_exchange_strong(expected, ZROperatorStateSettingUp))
        return;
    willStartSettingUp();
    // Always a later pass of the main loop, whichever thread asked. The
    // operator stays alive through its start: a start that ends it at once
    // may let its owner drop the last reference. One its owners let go of
    // before the start ran does not start.
    std::weak_ptr<ZROperator> weak = weak_from_this();
    // Tells an operator that has no shared owner, whose weak pointer is empty from the outset,
    // from one whose owners have let go since. The first still starts, on the bare this.
    const bool shared = !weak.expired();
    RunLoop::performAfter(this, kExeStart, 0, [this, weak = std::move(weak), shared] {
        const Ptr self = weak.lock();
        if (shared && !self)
            return;
        exeStart();
    });
}

void ZROperator::willStartSettingUp()
{
    setState(ZROperatorStateSettingUp);
    logLine(QStringLiteral("%1 Will start.").arg(className()), lifecycleLogLevel());
}

void ZROperator::startWithTimeout(double seconds)
{
    start();
    startSettingUpTimerWithTimeInterval(seconds);
}

void ZROperator::startSettingUpTimerWithTimeInterval(double seconds)
{
    auto handle = RunLoop::performAfter(this, kSettingUpTimedOut, seconds, [this] { settingUpTimedOut(); });
    RunLoop::Handle previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_settingUpTimer;
        m_settingUpTimer = handle;
    }
    // The old timer is swapped out under the lock but cancelled after it is released; a second
    // call thus replaces the deadline instead of adding one.
    previous.cancel();
}

void ZROperator::cancelSettingUpTimer()
{
    RunLoop::Handle timer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        timer = m_settingUpTimer;
        m_settingUpTimer = {};
    }
    timer.cancel();
}

void ZROperator::settingUpTimedOut()
{
    cancelSettingUpTimer();
    // Passes through the ordinary stop, so the parent receives the timeout error and ends too if
    // this child must not fail.
    stopWithError(operatorError(0));
}

// By default setup is complete at once. A subclass that needs longer can override this and call
// didStart when ready; the setup timer keeps running until then.
void ZROperator::exeStart() { didStart(); }

void ZROperator::didStart()
{
    cancelSettingUpTimer();
    setState(ZROperatorStateStarted);
    logLine(QStringLiteral("%1 Started").arg(className()), lifecycleLogLevel());
    if (auto* parent = parentOperator())
        parent->childOperatorDidStart(this);
}

void ZROperator::stop()
{
    if (state() != ZROperatorStateStopped)
        stopWithError(nullptr);
}

void ZROperator::stopWithError(const ErrorPtr& error)
{
    if (state() == ZROperatorStateStopped)
        return;
    // One stop at a time: a stop requested while another runs (re-entrant or
    // from another thread) has nothing left to do.
    if (m_stopping.exchange(true))
        return;
    // The parent hears of the stop before it ends and may drop its last
    // reference there: the operator stays alive until its own stop returns.
    const Ptr self = weak_from_this().lock();
    // An operator stopped while setting up must not be started afterwards by the call that start()
    // queued.
    RunLoop::cancelPerforms(this, kExeStart);
    RunLoop::cancelPerforms(this, kStop);

    std::vector<Ptr> children;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works on a copy because stopping a child can run code that comes back to this operator,
        // and std::mutex cannot be locked twice by one thread.
        children = m_children;
    }
    // Detached first, the children do not report their stop back.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->setParentOperator(nullptr);
        (*it)->stopWithError(error);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_children.clear();
        m_tearingDownStartDate.reset();
    }
    cancelSettingUpTimer();
    finishStop(error);
}

// Ends this operator without touching children; the graceful path uses it once none are left.
void ZROperator::exeStopWithError(const ErrorPtr& error)
{
    if (m_stopping.exchange(true))
        return;
    const Ptr self = weak_from_this().lock(); // as in stopWithError
    finishStop(error);
}

void ZROperator::finishStop(const ErrorPtr& error)
{
    // No stop scheduled by a graceful stop may act on a later run.
    RunLoop::cancelPerforms(this, kExeStart);
    RunLoop::cancelPerforms(this, kStop);
    willStopWithError(error);
    // On the main thread the release is finished before the stop is reported. On another thread it
    // is only queued, so the parent can hear of the stop before exeStop has run.
    if (RunLoop::isMainThread()) {
        exeStop();
    } else if (Ptr self = weak_from_this().lock()) {
        // The pending release keeps the operator alive: an owner dropping it
        // before the main thread's next pass must not skip its exeStop.
        RunLoop::performAfter(this, kExeStop, 0, [self] { self->exeStop(); });
    } else {
        RunLoop::performAfter(this, kExeStop, 0, [this] { exeStop(); });
    }
    didStopWithError(error);
    m_stopping.store(false);
}

void ZROperator::didStopWithError(const ErrorPtr& error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tearingDownStartDate.reset();
    }
    // The state must be stopped before the parent's report, since start() does nothing in any
    // other state and the parent may restart this operator there.
    setState(ZROperatorStateStopped);
    if (error)
        logLine(QStringLiteral("%1 Stopped. Error: %2").arg(className(), error->toString()));
    else
        logLine(QStringLiteral("%1 Normally Ended.").arg(className()), lifecycleLogLevel());
    // The parent may start this operator again from its report.
    m_stopping.store(false);
    if (auto* parent = parentOperator()) {
        // A parent that ends in its report may be let go by its own owner
        // there: it stays alive until the report has returned.
        std::shared_ptr<ZROperator> parentAlive;
        // The cast gives null for a parent that is not itself an operator; such a parent is called
        // without being kept alive.
        if (auto* op = dynamic_cast<ZROperator*>(parent))
            parentAlive = op->weak_from_this().lock();
        parent->childOperatorDidStopWithError(this, error);
    }
}

void ZROperator::gracefullyStopWithTimeout(double seconds)
{
    // Only logged: the graceful stop goes ahead on the calling thread.
    if (!m_ignoreRunLoop && !RunLoop::isMainThread())
        logLine(QStringLiteral("gracefullyStopWithTimeout - currentThread isn't mainThread, condition : ignoreRunLoop == NO"));
    const int current = state();
    if (current == ZROperatorStateStopped || current == ZROperatorStateTearingDown)
        return;
    logLine(QStringLiteral("Start gracefullyStopWithTimeout %1").arg(className()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_graceTimeout = seconds;
    }
    // Must precede the children's stops: a child may end within the call, and its report has to
    // find this parent tearing down. In the started state the same report could count as an
    // unexpected end.
    willStartTearingDown();

    const std::vector<Ptr> children = childOperators();
    if (children.empty()) {
        // The deadline is queued before the farewell. exeGraceStop may finish at once, and
        // finishStop then cancels this entry; queued afterwards, it would stay pending and could
        // stop a later run.
        RunLoop::performAfter(this, kStop, seconds, [this] { stop(); });
        exeGraceStop();
        return;
    }
    // Every child gets the full interval; their grace periods run side by side.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->gracefullyStopWithTimeout(seconds);
}

void ZROperator::willStartTearingDown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tearingDownStartDate = std::chrono::steady_clock::now();
    }
    setState(ZROperatorStateTearingDown);
}

// Ends immediately by default. An override may take time to say goodbye, bounded by the stop
// already queued under kStop.
void ZROperator::exeGraceStop() { exeStopWithError(nullptr); }

void ZROperator::adoptChild(const Ptr& child)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Adopting the same child twice keeps one entry, so a single removal is enough to forget
        // it.
        if (std::find(m_children.begin(), m_children.end(), child) == m_children.end())
            m_children.push_back(child);
    }
    child->setParentOperator(this);
}

void ZROperator::startChildOperator(const Ptr& child)
{
    // Adopted before it starts, so that the child already has a parent to report to.
    adoptChild(child);
    child->start();
}

void ZROperator::startChildOperatorWithTimeout(const Ptr& child, double seconds)
{
    adoptChild(child);
    child->startWithTimeout(seconds);
}

void ZROperator::removeChild(ZROperator* child)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_children, [child](const Ptr& p) { return p.get() == child; });
}

void ZROperator::childOperatorDidStopWithError(ZROperator* child, const ErrorPtr& error)
{
    if (!(m_ignoreRunLoop || child->ignoreRunLoop()) && !RunLoop::isMainThread())
        logLine(QStringLiteral("gracefullyStopWithTimeout - currentThread isn't mainThread, condition : "
                               "!(self.ignoreRunLoop == YES || childOperator.ignoreRunLoop == YES)"));
    switch (state()) {
    case ZROperatorStateSettingUp:
    case ZROperatorStateStarted: {
        // The child is still questioned after removeChild, which may drop the list's last
        // reference to it.
        const Ptr keepAlive = child->weak_from_this().lock();
        removeChild(child);
        // Three outcomes: a failure of a child that must not fail ends this operator with the same
        // error, a clean end of one that must not stop by itself ends it with code 1, and
        // otherwise it carries on without the child.
        if (error && child->shouldNotFail())
            stopWithError(error);
        else if (!error && child->shouldNotStopBySelf())
            stopWithError(operatorError(1));
        break;
    }
    case ZROperatorStateTearingDown: {
        removeChild(child);
        std::chrono::steady_clock::time_point started;
        double timeout;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Other children are still finishing; the report of the last one continues from here.
            if (!m_children.empty())
                return;
            started = m_tearingDownStartDate.value_or(std::chrono::steady_clock::now());
            timeout = m_graceTimeout;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The children's time counts against the parent's grace period: with a timeout of 5
        // seconds and the last child gone after 3, the farewell gets 2; after 6 there is none.
        if (elapsed >= timeout) {
            // Late: end at once, without this operator's own farewell.
            exeStopWithError(nullptr);
        } else {
            // Queued before exeGraceStop for the same reason as in gracefullyStopWithTimeout.
            RunLoop::performAfter(this, kStop, timeout - elapsed, [this] { stop(); });
            exeGraceStop();
        }
        break;
    }
    default:
        // Already stopped, so the child is just forgotten and its error has no effect.
        removeChild(child);
        break;
    }
}

void ZROperator::printHierarchyWithDepth(int depth) const
{
    const QString line = QStringLiteral("%1(%2 - %3) %4 - %5")
                             .arg(QString(depth * 2, u' '))
                             .arg(QString::asprintf("%p", static_cast<const void*>(parentOperator())))
                             .arg(QString::asprintf("%p", static_cast<const void*>(this)))
                             .arg(className())
                             .arg(state());
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // Iterates over a copy, so this operator's mutex is not held while the subtree prints.
    for (const auto& child : childOperators())
        child->printHierarchyWithDepth(depth + 1);
}
