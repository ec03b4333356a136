// The render queue's thread.
#include "PSSClient/PSSRenderQueue.h"

#include "PSSClient/PSSClientLog.h"

#include <pthread.h>

#include <chrono>

PSSRenderQueue::PSSRenderQueue()
    : m_thread([this] { run(); })
{
}

PSSRenderQueue::~PSSRenderQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_waiting.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void PSSRenderQueue::addOperation(std::function<void()> operation)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() >= MaxWaiting)
            m_waiting.pop_front();
        m_waiting.push_back(std::move(operation));
    }
    m_wake.notify_all();
}

void PSSRenderQueue::cancelAllOperations()
{
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
}

std::size_t PSSRenderQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + (m_running ? 1 : 0);
}

void PSSRenderQueue::run()
{
    pthread_setname_np(pthread_self(), "PSSRender");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
        if (m_quit)
            return;
        auto operation = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running = true;
        lock.unlock();
        operation();
        lock.lock();
        m_running = false;
    }
}

void waitForRenderQueue(PSSRenderQueue& queue)
{
    if (queue.operationCount() == 0)
        return;
    queue.cancelAllOperations();
    while (queue.operationCount() > 0) {
        PSS_LOG(QStringLiteral("m_video_decode_op: %1, wait finish").arg(queue.operationCount()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    PSS_LOG(QStringLiteral("m_video_decode_op: done"));
}
