/*
 * Queued jobs run one at a time on a single thread that starts with the first post. Posting
 * appends to the queue and raises one count, the loop takes from the front and raises another once
 * the job is over, and draining compares the two. One mutex guards all of this, and one condition
 * variable announces every change.
 */
#include "Veloquin/ConnlibWorker.h"

#include <pthread.h>

ConnlibWorker& ConnlibWorker::shared()
{
    static ConnlibWorker worker;
    return worker;
}

ConnlibWorker::~ConnlibWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void ConnlibWorker::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    ++m_posted;
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
        pthread_setname_np(m_thread.native_handle(), "connlib-device");
    }
    m_changed.notify_all();
}

bool ConnlibWorker::drain(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Fixed before waiting, so jobs posted meanwhile don't prolong it.
    const unsigned long long wanted = m_posted;
    return m_changed.wait_for(lock, timeout, [this, wanted] { return m_done >= wanted; });
}

void ConnlibWorker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        // Ending alone doesn't stop the loop; the jobs still queued run first.
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Released during the job, so that a job can itself post without deadlock.
        lock.unlock();
        job();
        job = nullptr; // what it held goes before it counts as done
        lock.lock();
        ++m_done;
        m_changed.notify_all();
    }
}
