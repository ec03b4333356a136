// The one thread on which the application's device handles and forwards talk
// to the connection daemon. Opening or closing a forward waits for the phone's
// answer, seconds when the phone does not serve its forwards, which the main
// thread must never do. Jobs run one after the other in the order posted, so
// the forwards of a connection that ended are closed before the next
// connection's are opened, and a device handle is closed after its forwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ConnlibWorker {
public:
    static ConnlibWorker& shared();

    ConnlibWorker() = default;
    // Runs what is queued, then ends the thread.
    ~ConnlibWorker();
    ConnlibWorker(const ConnlibWorker&) = delete;
    ConnlibWorker& operator=(const ConnlibWorker&) = delete;

    // Any thread; the thread starts with the first job.
    void post(std::function<void()> job);
    // Waits up to timeout until every job posted before the call has run;
    // false when one still runs then.
    bool drain(std::chrono::milliseconds timeout);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    // Jobs posted and jobs finished, counted from the start.
    unsigned long long m_posted = 0;
    unsigned long long m_done = 0;
    bool m_ending = false;
    std::thread m_thread;
};
