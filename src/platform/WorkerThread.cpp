#include "platform/WorkerThread.h"

#include <QThreadStorage>

namespace platform {

namespace {

// Cleared by Qt on the ending thread after its deferred deletions.
struct EndMark {
    std::atomic<bool>* ended;
    ~EndMark() { ended->store(true, std::memory_order_release); }
};

// Never destroyed: a worker may still be ending while statics go.
QThreadStorage<EndMark*>& endMarks()
{
    static auto* marks = new QThreadStorage<EndMark*>;
    return *marks;
}

} // namespace

WorkerThread::WorkerThread(std::function<void()> work, QObject* parent)
    : QThread(parent)
    , m_work(std::move(work))
{
}

void WorkerThread::run()
{
    endMarks().setLocalData(new EndMark{&m_ended});
    if (m_work)
        m_work();
    else
        QThread::run();
}

void WorkerThread::quitAndJoin()
{
    quit();
    join();
}

void WorkerThread::join()
{
    wait();
    (void)m_ended.load(std::memory_order_acquire);
}

} // namespace platform
