/*
 * Runs posted jobs in order on one lazily started thread, with a single mutex guarding the shared
 * state. One condition variable carries every change: a new job, a finished job, a stop or a wake.
 * Each waiter therefore tests its own condition again, and every change notifies all of them.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

namespace platform {

SerialQueue::SerialQueue(std::string threadName) : m_threadName(std::move(threadName)) {}

SerialQueue::~SerialQueue() { stop(); }

bool SerialQueue::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped)
        return false;
    m_jobs.push_back(std::move(job));
    // The new thread blocks on the mutex held here, so m_threadId is set before its first job can
    // ask isQueueThread().
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
        m_threadId = m_thread.get_id();
    }
    m_changed.notify_all();
    return true;
}

void SerialQueue::stop()
{
    // Moved out so the join happens unlocked: run() needs the mutex to see m_stopped.
    std::thread thread;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        dropped.swap(m_jobs);
        thread.swap(m_thread);
        m_changed.notify_all();
    }
    // The jobs' captures end here, outside the lock.
    dropped.clear();
    if (!thread.joinable())
        return;
    // A job that ends its own queue returns to a loop that ends at once.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void SerialQueue::finish()
{
    // On the queue's thread m_busy stays true until the current job returns, so waiting here would
    // never end.
    if (!isQueueThread()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || (m_jobs.empty() && !m_busy); });
    }
    stop();
}

bool SerialQueue::isStopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

bool SerialQueue::wait(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // ready() runs with m_mutex held, so it must not call this queue's locking methods.
    const auto done = [&] { return m_stopped || ready(); };
    // Adding max() to the current time would overflow, so it means no deadline.
    if (timeout == std::chrono::milliseconds::max())
        m_changed.wait(lock, done);
    else
        m_changed.wait_for(lock, timeout, done);
    return !m_stopped;
}

void SerialQueue::wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}

bool SerialQueue::isQueueThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threadId == std::this_thread::get_id();
}

void SerialQueue::run()
{
    // The system keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
            if (m_stopped)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        job();
        // Captures are destroyed unlocked and before m_busy falls, so finish() waits for them too.
        job = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace platform
