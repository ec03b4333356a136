/*
 * Drives operators through set-up, running, tearing down and stopping, alone and in parent and
 * child trees, and checks what each one reports upwards. ScriptedOperator lets a test decide when
 * set-up finishes and how long the farewell takes, while RecordingParent stands at the root and
 * keeps the reports. Much of the work happens on later passes of the run loop, so the tests spin
 * the loop until a state is reached, or for a fixed time to show that nothing more happens. An
 * expectation placed right after a call without spinning therefore claims that the effect is
 * immediate.
 */
#include "common/ZROperator.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

using platform::ErrorPtr;

namespace {

// An operator whose set-up and farewell are scripted by the test.
class ScriptedOperator : public ZROperator {
public:
    bool autoStart = true;        // exeStart reports started at once
    double graceSeconds = -1;     // >= 0: exeGraceStop ends itself after that long
    int exeStartCalls = 0;
    int exeStopCalls = 0;
    int exeGraceStopCalls = 0;
    // Set by a test around its calls to start(). exeStart copies it, which shows whether exeStart
    // ran within start() or on a later pass.
    bool insideStart = false;
    bool exeStartRanInsideStart = false;

    // Reports the end of set-up by hand, for operators whose autoStart is off.
    void callDidStart() { didStart(); }
    void callExeStart() { start(); }

protected:
    // With autoStart off the base method is not called, so the operator stays in set-up until
    // callDidStart() or a timeout ends that state.
    void exeStart() override
    {
        ++exeStartCalls;
        exeStartRanInsideStart = insideStart;
        if (autoStart)
            ZROperator::exeStart();
    }
    void exeStop() override { ++exeStopCalls; }
    // A negative graceSeconds takes the base behaviour, which stops before it returns. Otherwise
    // the stop is put off on the run loop, which keeps the operator tearing down for that long.
    void exeGraceStop() override
    {
        ++exeGraceStopCalls;
        if (graceSeconds < 0) {
            ZROperator::exeGraceStop();
            return;
        }
        platform::RunLoop::performAfter(this, "farewell", graceSeconds, [this] { stop(); });
    }
};

// Stands in for the parent at the top of a tree and keeps reports in order of arrival. Operators
// are given its plain address, so the tests declare it before them and it is destroyed after them.
struct RecordingParent : ZROperatorParent {
    std::vector<std::pair<ZROperator*, ErrorPtr>> stops;
    std::vector<ZROperator*> starts;
    void childOperatorDidStopWithError(ZROperator* child, const ErrorPtr& error) override
    {
        stops.emplace_back(child, error);
    }
    void childOperatorDidStart(ZROperator* child) override { starts.push_back(child); }
};

std::shared_ptr<ScriptedOperator> makeOp() { return std::make_shared<ScriptedOperator>(); }

} // namespace

TEST(Operator, StartRunsExeStartOnceOnALaterPass)
{
    RecordingParent parent;
    auto op = makeOp();
    op->setParentOperator(&parent);
    // Stays true across both start() calls, so an exeStart run directly by either of them would be
    // caught.
    op->insideStart = true;
    op->start();
    op->start();
    op->insideStart = false;
    EXPECT_EQ(op->state(), ZROperatorStateSettingUp);
    EXPECT_EQ(op->exeStartCalls, 0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    // Extra passes give a second queued exeStart the chance to run, should the repeated start()
    // have left one.
    vqtest::spinFor(10);
    EXPECT_EQ(op->exeStartCalls, 1);
    EXPECT_FALSE(op->exeStartRanInsideStart);
    EXPECT_EQ(parent.starts, std::vector<ZROperator*>{op.get()});
    op->start(); // started: nothing
    vqtest::spinFor(10);
    EXPECT_EQ(op->exeStartCalls, 1);
}

TEST(Operator, StopsInStateZeroAndGracefulStopsInZeroOrThreeDoNothing)
{
    RecordingParent parent;
    auto op = makeOp();
    op->setParentOperator(&parent);
    // The operator has never been started, so none of these three calls may report to the parent
    // or reach exeStop.
    op->stop();
    op->stopWithError(platform::makeError("X", 1));
    op->gracefullyStopWithTimeout(1);
    EXPECT_TRUE(parent.stops.empty());
    EXPECT_EQ(op->exeStopCalls, 0);

    op->graceSeconds = 10; // keeps it tearing down
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    op->gracefullyStopWithTimeout(5);
    EXPECT_EQ(op->state(), ZROperatorStateTearingDown);
    // A second graceful stop during the teardown must not begin another farewell.
    op->gracefullyStopWithTimeout(5);
    EXPECT_EQ(op->exeGraceStopCalls, 1);
    // A plain stop ends the teardown at once instead of waiting for the ten-second farewell, and
    // the parent hears of it once.
    op->stop();
    EXPECT_EQ(parent.stops.size(), 1u);
}

TEST(Operator, DefaultGracefulStopEndsBeforeItReturnsAndItsDelayedStopNeverActs)
{
    RecordingParent parent;
    auto op = makeOp();
    op->setParentOperator(&parent);
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    // The base farewell stops synchronously, so the stopped state is expected on the next line
    // without spinning. The 50 ms limit has not passed by then.
    op->gracefullyStopWithTimeout(0.05);
    EXPECT_EQ(op->state(), ZROperatorStateStopped);
    ASSERT_EQ(parent.stops.size(), 1u);
    EXPECT_EQ(parent.stops[0].second, nullptr);

    // Restarted at once: the old graceful stop's delayed stop must not end the new run.
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    // 120 ms is well past the 50 ms limit of the first run, so a delayed stop left over from it
    // would have fired by now.
    vqtest::spinFor(120);
    EXPECT_EQ(op->state(), ZROperatorStateStarted);
    EXPECT_EQ(parent.stops.size(), 1u);
}

TEST(Operator, RestartAfterAnOverriddenGracefulStopIsNotEndedByTheOldDelayedStop)
{
    auto op = makeOp();
    op->graceSeconds = 0.01;
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    op->gracefullyStopWithTimeout(0.1); // delayed stop at 100 ms, farewell at 10 ms
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStopped; }));
    op->graceSeconds = -1;
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    // The farewell ended the first run at about 10 ms, leaving the 100 ms stop still ahead.
    // Waiting 200 ms in the new run passes that moment.
    vqtest::spinFor(200);
    EXPECT_EQ(op->state(), ZROperatorStateStarted);
}

TEST(Operator, GracefulStopWaitsForTheSlowestChildWithinTheTimeout)
{
    RecordingParent grandParent;
    auto parent = makeOp();
    parent->setParentOperator(&grandParent);
    auto fast = makeOp();
    auto slow = makeOp();
    fast->graceSeconds = 0.1;
    slow->graceSeconds = 0.2;
    parent->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStarted; }));
    parent->startChildOperator(fast);
    parent->startChildOperator(slow);
    ASSERT_TRUE(vqtest::spinUntil([&] { return slow->state() == ZROperatorStateStarted && fast->state() == 2; }));

    QElapsedTimer clock;
    clock.start();
    parent->gracefullyStopWithTimeout(0.3);
    // Both children receive the parent's whole 0.3 seconds; it is not divided between them.
    EXPECT_DOUBLE_EQ(fast->graceTimeout(), 0.3);
    EXPECT_DOUBLE_EQ(slow->graceTimeout(), 0.3);
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStopped; }));
    const qint64 elapsed = clock.elapsed();
    // The slower child needs 200 ms, so the parent may not end much sooner; the lower bound allows
    // 10 ms of timer slack. The upper bound lies under the 300 ms limit, which shows that the
    // children's end, not the timeout, finished the stop.
    EXPECT_GE(elapsed, 190);
    EXPECT_LT(elapsed, 290);
    EXPECT_EQ(parent->exeGraceStopCalls, 1);
    EXPECT_EQ(grandParent.stops.size(), 1u);
}

TEST(Operator, GracefulStopEndsAtOnceWhenTheLastChildReportsLate)
{
    auto parent = makeOp();
    auto child = makeOp();
    // Its farewell would take ten seconds, far beyond the 50 ms limit, so only the delayed stop
    // can end it within this test.
    child->graceSeconds = 10; // ignores the interval; ended by its delayed stop
    parent->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStarted; }));
    parent->startChildOperator(child);
    ASSERT_TRUE(vqtest::spinUntil([&] { return child->state() == ZROperatorStateStarted; }));
    parent->gracefullyStopWithTimeout(0.05);
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStopped; }, 2000));
    EXPECT_EQ(child->state(), ZROperatorStateStopped);
    EXPECT_EQ(parent->exeGraceStopCalls, 0) << "a late end skips the operator's own farewell";
}

TEST(Operator, ChildFailuresPropagateByTheirFlags)
{
    // One row per combination of flags and way of ending. shouldNotFail matters only when the
    // child ends with an error, shouldNotStopBySelf only when it ends without one.
    struct Case {
        const char* name;
        bool shouldNotFail;
        bool shouldNotStopBySelf;
        bool childError;
        bool parentStops;
        // Read only when parentStops is true; the zeros in the other rows are fillers.
        long parentCode; // -1: the child's own error object
    };
    const Case cases[] = {
        {"plain child failing leaves the parent running", false, false, true, false, 0},
        {"must-not-fail child failing ends the parent with the same error", true, false, true, true, -1},
        {"must-not-fail child ending normally leaves the parent running", true, false, false, false, 0},
        {"must-not-stop child ending normally ends the parent with code 1", false, true, false, true, 1},
        {"must-not-stop child failing leaves the parent running", false, true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds a fresh tree, so a parent stopped by one row cannot affect the next.
        RecordingParent root;
        auto parent = makeOp();
        parent->setParentOperator(&root);
        parent->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStarted; }));
        auto child = makeOp();
        child->setShouldNotFail(c.shouldNotFail);
        child->setShouldNotStopBySelf(c.shouldNotStopBySelf);
        parent->startChildOperator(child);
        ASSERT_TRUE(vqtest::spinUntil([&] { return child->state() == ZROperatorStateStarted; }));

        const ErrorPtr error = c.childError ? platform::makeError("Test", 42) : nullptr;
        child->stopWithError(error);
        // A stopped child leaves its parent's list whether or not the parent goes on, and it has
        // done so by the time stopWithError() returns.
        EXPECT_TRUE(parent->childOperators().empty());
        EXPECT_EQ(parent->state() == ZROperatorStateStopped, c.parentStops);
        if (c.parentStops) {
            ASSERT_EQ(root.stops.size(), 1u);
            if (c.parentCode < 0) {
                // Compares pointers, so the parent must pass on the child's own error object, not
                // an equal copy.
                EXPECT_EQ(root.stops[0].second, error);
            } else {
                ASSERT_NE(root.stops[0].second, nullptr);
                EXPECT_EQ(root.stops[0].second->domain, ZROperatorErrorDomain);
                EXPECT_EQ(root.stops[0].second->code, c.parentCode);
                EXPECT_EQ(root.stops[0].second->description, "The operation stopped unexpectedly.");
            }
        } else {
            EXPECT_TRUE(root.stops.empty());
            // Ends the parent that kept running before the row's objects are destroyed.
            parent->stop();
        }
    }
}

TEST(Operator, CascadeStopsSiblingsLastFirstAndCarriesTheSameErrorToTheRoot)
{
    RecordingParent root;
    auto grandParent = makeOp();
    grandParent->setParentOperator(&root);
    auto parent = makeOp();
    // Links the two levels: when the parent fails, the failure goes on to the grandparent. The
    // grandparent then stops and reports to the root.
    parent->setShouldNotFail(true);
    grandParent->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return grandParent->state() == ZROperatorStateStarted; }));
    grandParent->startChildOperator(parent);
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStarted; }));

    std::vector<std::shared_ptr<ScriptedOperator>> siblings;
    std::vector<ZROperator*> stopOrder;
    for (int i = 0; i < 3; ++i) {
        siblings.push_back(makeOp());
        // The raw pointer is captured by value because siblings.back() names another operator on
        // the next turn.
        QObject::connect(siblings.back().get(), &ZROperator::stateChanged, [&, op = siblings.back().get()](int s) {
            if (s == ZROperatorStateStopped)
                stopOrder.push_back(op);
        });
        parent->startChildOperator(siblings.back());
    }
    auto failing = makeOp();
    failing->setShouldNotFail(true);
    parent->startChildOperator(failing);
    ASSERT_TRUE(vqtest::spinUntil([&] { return failing->state() == ZROperatorStateStarted; }));

    const ErrorPtr error = platform::makeError("MCErrorDomain", 601, "Disconnected");
    // From here the chain runs within this one call: the failing child ends its parent, the parent
    // stops its remaining children, and the grandparent ends with the same error. None of the
    // checks below spins the loop.
    failing->stopWithError(error);

    // Started as 0, 1, 2 and stopped as 2, 1, 0. The failing child is not in the list because no
    // signal of its own was connected.
    EXPECT_EQ(stopOrder, (std::vector<ZROperator*>{siblings[2].get(), siblings[1].get(), siblings[0].get()}));
    for (auto& s : siblings)
        EXPECT_EQ(s->parentOperator(), nullptr) << "detached children do not report back";
    EXPECT_EQ(grandParent->state(), ZROperatorStateStopped);
    ASSERT_EQ(root.stops.size(), 1u);
    EXPECT_EQ(root.stops[0].second.get(), error.get());
}

TEST(Operator, SetUpTimeoutStopsWithCodeZeroAndDidStartCancelsIt)
{
    RecordingParent root;
    auto parent = makeOp();
    parent->setParentOperator(&root);
    parent->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent->state() == ZROperatorStateStarted; }));

    auto slow = makeOp();
    // Never reports that it has started, so the 0.05 second set-up limit must end it. Being a
    // must-not-fail child, it takes the parent along, which makes the timeout error visible at the
    // root.
    slow->autoStart = false;
    slow->setShouldNotFail(true);
    parent->startChildOperatorWithTimeout(slow, 0.05);
    ASSERT_TRUE(vqtest::spinUntil([&] { return slow->state() == ZROperatorStateStopped; }, 2000));
    ASSERT_EQ(root.stops.size(), 1u);
    ASSERT_NE(root.stops[0].second, nullptr);
    EXPECT_EQ(root.stops[0].second->code, 0);
    EXPECT_EQ(root.stops[0].second->domain, ZROperatorErrorDomain);
    EXPECT_EQ(root.stops[0].second->description, "The operation was timed out.");

    auto ready = makeOp();
    ready->autoStart = false;
    ready->startWithTimeout(0.05);
    ASSERT_TRUE(vqtest::spinUntil([&] { return ready->exeStartCalls == 1; }));
    // Comes before the 50 ms limit runs out. The 100 ms wait that follows passes the limit and
    // shows that it no longer stops the operator.
    ready->callDidStart();
    vqtest::spinFor(100);
    EXPECT_EQ(ready->state(), ZROperatorStateStarted);
}

TEST(Operator, StartChildTwiceListsItOnce)
{
    auto parent = makeOp();
    auto child = makeOp();
    // The parent itself has not been started; a child can be added and run all the same.
    parent->startChildOperator(child);
    parent->startChildOperator(child);
    EXPECT_EQ(parent->childOperators().size(), 1u);
    ASSERT_TRUE(vqtest::spinUntil([&] { return child->state() == ZROperatorStateStarted; }));
    EXPECT_EQ(child->exeStartCalls, 1);
}

TEST(Operator, StopFromAnotherThreadReportsThereAndRunsExeStopOnMain)
{
    RecordingParent root;
    auto op = makeOp();
    // With this set, a stop made on the worker takes effect there instead of waiting for the main
    // run loop.
    op->setIgnoreRunLoop(true);
    op->setParentOperator(&root);
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    std::thread worker([&] { op->stop(); });
    worker.join();
    // The main loop has not been spun since the worker was joined, so both the state and the
    // report must have been made on the worker.
    EXPECT_EQ(op->state(), ZROperatorStateStopped);
    EXPECT_EQ(root.stops.size(), 1u);
    // exeStop has to wait for the main thread's loop, so it is spun for here.
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->exeStopCalls == 1; }));
}

// Counts its releases outside itself, so they can be read after it is gone.
class ReleasingOperator : public ScriptedOperator {
public:
    explicit ReleasingOperator(int* releases) : m_releases(releases) {}

protected:
    void exeStop() override { ++*m_releases; }

private:
    // Points at a local of the test, which must outlive the operator.
    int* m_releases;
};

TEST(Operator, AStopFromAnotherThreadReleasesOnMainEvenIfTheOwnerLetsGoFirst)
{
    int releases = 0;
    auto op = std::make_shared<ReleasingOperator>(&releases);
    op->setIgnoreRunLoop(true);
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    std::thread worker([&] { op->stop(); });
    worker.join();
    // Watches the operator without keeping it alive, so the test can tell when the last owner has
    // let go.
    const std::weak_ptr<ZROperator> weak = op;
    op.reset();
    ASSERT_TRUE(vqtest::spinUntil([&] { return weak.expired(); }));
    // A call made from the base destructor would not reach this override, so a count of one means
    // exeStop ran while the operator was still whole.
    EXPECT_EQ(releases, 1);
}

TEST(Operator, StartFromAnotherThreadRunsExeStartOnMain)
{
    auto op = makeOp();
    std::thread worker([&] { op->start(); });
    // Joined without spinning the loop, so exeStart is left for the main thread to run in the wait
    // below.
    worker.join();
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    EXPECT_EQ(op->exeStartCalls, 1);
}

// An operator made for each single message says its life at the debug level
// only, but a stop with an error is told at the default level, as every other
// operator's life is.
TEST(Operator, LifeLinesTakeTheLevelTheOperatorAsksForButErrorsAreAlwaysTold)
{
    // Has a fixed class name to search for in the log and asks for its life lines at the debug
    // level, below the threshold set further down.
    class PerMessage : public ScriptedOperator {
    public:
        QString className() const override { return QStringLiteral("PerMessage"); }
        platform::log::Level lifecycleLogLevel() const override { return platform::log::Level::Debug; }
    };
    std::vector<std::string> lines;
    platform::log::setSink([&lines](platform::log::Level, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    const platform::log::Level old = platform::log::threshold();
    platform::log::setThreshold(platform::log::Level::Info);
    // Takes one operator through a whole life, ending it with the given error or, for null,
    // normally.
    const auto live = [](const std::shared_ptr<ScriptedOperator>& op, const ErrorPtr& error) {
        op->start();
        EXPECT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
        error ? op->stopWithError(error) : op->stop();
        EXPECT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStopped; }));
    };
    live(std::make_shared<PerMessage>(), nullptr);
    live(std::make_shared<PerMessage>(), platform::makeError(QStringLiteral("Test"), 7, QStringLiteral("lost")));
    auto plain = makeOp();
    live(plain, nullptr);
    // Put back before the checks, since a failed ASSERT leaves the test early. The sink also
    // refers to a local vector.
    platform::log::setThreshold(old);
    platform::log::setSink({});

    const std::string name = plain->className().toStdString();
    // The first operator adds no line, the second only its error, and the plain one adds three:
    // will start, started and ended.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("PerMessage Stopped. Error:"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], name + " Will start.");
    EXPECT_EQ(lines[2], name + " Started");
    EXPECT_EQ(lines[3], name + " Normally Ended.");
}
