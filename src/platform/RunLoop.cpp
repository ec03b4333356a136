// Pending performs are tracked in one registry so that they can be cancelled
// by owner from any thread; their timers live on the main thread only.
#include "platform/RunLoop.h"

#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <vector>
#include <mutex>
#include <unordered_map>

namespace platform {

struct RunLoop::Pending {
    const void* owner = nullptr;
    std::string selector;
    std::function<void()> fn;
    std::atomic<bool> done{false};
    QPointer<QTimer> timer; // touched on the main thread only
};

namespace {

QObject* mainContext()
{
    static QObject* context = [] {
        auto* object = new QObject;
        object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    return context;
}

// Made as the application starts, on its thread: a worker's first hand-over
// then posts to an object the main thread built, not one the worker built
// and handed over inside Qt's queue, where ThreadSanitizer sees no order.
void makeMainContext()
{
    mainContext();
}

// Never destroyed: a perform still pending at exit may hold an object whose
// destructor cancels its own performs while statics are torn down.
std::mutex& g_mutex = *new std::mutex;
auto& g_pending = *new std::unordered_multimap<const void*, std::shared_ptr<RunLoop::Pending>>;

void forget(const std::shared_ptr<RunLoop::Pending>& p)
{
    auto range = g_pending.equal_range(p->owner);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == p) {
            g_pending.erase(it);
            return;
        }
    }
}

void stopTimerOnMain(const std::shared_ptr<RunLoop::Pending>& p)
{
    auto kill = [p] {
        if (p->timer) {
            p->timer->stop();
            p->timer->deleteLater();
        }
    };
    if (RunLoop::isMainThread())
        kill();
    else
        QMetaObject::invokeMethod(mainContext(), handOver(std::move(kill)), Qt::QueuedConnection);
}

void cancelMatching(const void* owner, const std::string* selector)
{
    std::vector<std::shared_ptr<RunLoop::Pending>> cancelled;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto range = g_pending.equal_range(owner);
        for (auto it = range.first; it != range.second;) {
            if (!selector || it->second->selector == *selector) {
                it->second->done = true;
                cancelled.push_back(it->second);
                it = g_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : cancelled)
        stopTimerOnMain(p);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(makeMainContext)

bool RunLoop::isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunLoop::performOnMain(std::function<void()> fn, bool wait)
{
    if (wait && isMainThread()) {
        fn();
        return;
    }
    if (!wait) {
        QMetaObject::invokeMethod(mainContext(), handOver(std::move(fn)), Qt::QueuedConnection);
        return;
    }
    // The waiting thread reads what fn did: the flag, set last on the main
    // thread, states the order Qt's own wake-up gives.
    std::atomic<bool> ran{false};
    QMetaObject::invokeMethod(mainContext(), handOver([&fn, &ran] {
        fn();
        ran.store(true, std::memory_order_release);
    }), Qt::BlockingQueuedConnection);
    (void)ran.load(std::memory_order_acquire);
}

RunLoop::Handle RunLoop::performAfter(const void* owner, std::string selector, double delaySeconds,
                                      std::function<void()> fn)
{
    auto p = std::make_shared<Pending>();
    p->owner = owner;
    p->selector = std::move(selector);
    p->fn = std::move(fn);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending.emplace(owner, p);
    }
    const int ms = delaySeconds <= 0 ? 0 : int(std::llround(delaySeconds * 1000.0));
    auto arm = [p, ms] {
        if (p->done)
            return;
        auto* timer = new QTimer(mainContext());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        p->timer = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [p, timer] {
            timer->deleteLater();
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (p->done)
                    return;
                p->done = true;
                forget(p);
            }
            auto fn = std::move(p->fn);
            fn();
        });
        timer->start(ms);
    };
    if (isMainThread())
        arm();
    else
        QMetaObject::invokeMethod(mainContext(), handOver(std::move(arm)), Qt::QueuedConnection);
    return Handle(p);
}

void RunLoop::cancelPerforms(const void* owner) { cancelMatching(owner, nullptr); }

void RunLoop::cancelPerforms(const void* owner, const std::string& selector)
{
    cancelMatching(owner, &selector);
}

void RunLoop::Handle::cancel()
{
    if (!m_pending)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (m_pending->done)
            return;
        m_pending->done = true;
        forget(m_pending);
    }
    stopTimerOnMain(m_pending);
}

bool RunLoop::Handle::isPending() const { return m_pending && !m_pending->done; }

} // namespace platform
