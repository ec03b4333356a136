// The main-loop watch itself: a handler that keeps the loop away past the
// limit is named, while nested loops, short handlers and a declared start-up
// are not judged.
#include "MainLoopWatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// Present in a ThreadSanitizer build only (scripts/sanitize/tsan_report_filter.cpp).
extern "C" unsigned long vq_sanitizer_reports_examined() __attribute__((weak));

namespace {

// Lines the watch reports while one lives, instead of failing the test.
class CaughtStalls {
public:
    CaughtStalls()
    {
        vqtest::setMainLoopStallHandler([this](const QString& line, bool declared) {
            (declared ? declaredLines : lines) << line;
        });
    }
    ~CaughtStalls() { vqtest::installMainLoopWatchListener(); }
    QStringList lines;
    QStringList declaredLines;
};

// Runs what through the loop as a queued call from a named object, and turns
// the loop until it has run.
void runQueued(const std::function<void()>& what)
{
    QObject sender;
    sender.setObjectName(QStringLiteral("queued-work"));
    bool done = false;
    QMetaObject::invokeMethod(&sender, [&] {
        what();
        done = true;
    }, Qt::QueuedConnection);
    for (int i = 0; i < 500 && !done; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
}

void block(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(MainLoopWatch, AHandlerThatBlocksPastTheLimitIsNamedAndShortOnesAreNot)
{
    const int limit = vqtest::MainLoopWatch::limitMs();
    CaughtStalls caught;
    runQueued([&] { block(limit / 5); });
    EXPECT_TRUE(caught.lines.isEmpty()) << caught.lines.join(u'\n').toStdString();

    runQueued([&] { block(limit + 150); });
    ASSERT_EQ(caught.lines.size(), 1);
    EXPECT_TRUE(caught.lines[0].contains(QStringLiteral("MetaCall to QObject \"queued-work\"")))
        << caught.lines[0].toStdString();
    EXPECT_TRUE(caught.lines[0].contains(QStringLiteral("left its event loop")));
    // A handler that sleeps is told from one that computes.
    const QRegularExpressionMatch onCpu =
        QRegularExpression(QStringLiteral("(\\d+) ms of it on a processor")).match(caught.lines[0]);
    ASSERT_TRUE(onCpu.hasMatch()) << caught.lines[0].toStdString();
    EXPECT_LT(onCpu.captured(1).toInt(), limit / 2) << caught.lines[0].toStdString();
}

TEST(MainLoopWatch, ANestedLoopThatKeepsTurningIsNoStallButBlockingAfterItIs)
{
    const int limit = vqtest::MainLoopWatch::limitMs();
    CaughtStalls caught;
    // A modal wait: the handler is away long, but a loop turns all along.
    runQueued([&] {
        QEventLoop nested;
        QTimer::singleShot(limit * 2, &nested, &QEventLoop::quit);
        nested.exec();
    });
    EXPECT_TRUE(caught.lines.isEmpty()) << caught.lines.join(u'\n').toStdString();
    // The handler blocks once its nested loop has ended: that time counts.
    runQueued([&] {
        QEventLoop nested;
        QTimer::singleShot(50, &nested, &QEventLoop::quit);
        nested.exec();
        block(limit + 150);
    });
    EXPECT_EQ(caught.lines.size(), 1) << caught.lines.join(u'\n').toStdString();
}

TEST(MainLoopWatch, ADeclaredStartUpIsReportedButNotJudged)
{
    const int limit = vqtest::MainLoopWatch::limitMs();
    CaughtStalls caught;
    {
        vqtest::MainLoopWatch::StartUp startUp;
        runQueued([&] { block(limit + 150); });
    }
    EXPECT_TRUE(caught.lines.isEmpty());
    EXPECT_EQ(caught.declaredLines.size(), 1);
}

TEST(MainLoopWatch, ATurnInWhichTheSanitizerExaminedAReportIsReportedButNotJudged)
{
    if (!vq_sanitizer_reports_examined)
        GTEST_SKIP() << "not a ThreadSanitizer build";
    const int limit = vqtest::MainLoopWatch::limitMs();
    CaughtStalls caught;
    runQueued([&] {
        const unsigned long before = vq_sanitizer_reports_examined();
        // A busy pool thread takes its next task under Qt's own lock, which
        // the runtime does not see: the task's release there is a race of
        // Qt's, which the filter drops once the runtime has examined it.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore gate;
        pool.start([&gate] { gate.acquire(); });
        pool.start([] {});
        gate.release();
        pool.waitForDone();
        EXPECT_GT(vq_sanitizer_reports_examined(), before) << "no report to examine";
        block(limit + 150);
    });
    EXPECT_TRUE(caught.lines.isEmpty()) << caught.lines.join(u'\n').toStdString();
    ASSERT_EQ(caught.declaredLines.size(), 1);
    EXPECT_TRUE(caught.declaredLines[0].contains(QStringLiteral("while the sanitizer examined")));
}

} // namespace
