// Jobs run one after the other on a thread of the queue's own, started with
// the first job. Its owner ends it with stop(): queued jobs are dropped, a job
// (or any other thread) pausing in wait() wakes at once, and the thread has
// ended when stop() returns, so no job outlives what it works on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class SerialQueue {
public:
    explicit SerialQueue(std::string threadName);
    // Stops the queue.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues a job; false (and the job dropped) once the queue has stopped.
    bool post(std::function<void()> job);
    // Ends the queue: drops the queued jobs, wakes every wait() and waits for
    // the job under way to return. Any thread but the queue's own; again is a no-op.
    void stop();
    // Runs the jobs queued so far, then stops the queue (from the queue's own
    // thread: stops it at once).
    void finish();
    bool isStopped() const;

    // Any thread: waits until ready() answers true (asked under the queue's
    // lock), the time-out has passed or the queue stops. False once stopped.
    bool wait(const std::function<bool()>& ready,
              std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // Waits out the time-out unless the queue stops first; false once stopped.
    bool pause(std::chrono::milliseconds timeout) { return wait([] { return false; }, timeout); }
    // Has every wait() ask its ready() again (after what it reads has changed).
    void wake();

    bool isQueueThread() const;

private:
    void run();

    const std::string m_threadName;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopped = false;
    bool m_busy = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace platform
