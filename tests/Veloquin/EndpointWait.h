// Holds the library's worker and waits for it, so that what it did to the
// library (real or fake) may be read.
#pragma once

#include "Veloquin/ConnlibWorker.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vqtest {

// Holds the library's worker, as an exchange the phone does not answer does,
// until released (at the latest when it goes).
class WorkerHold {
public:
    WorkerHold()
    {
        ConnlibWorker::shared().post([gate = m_gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->changed.wait(lock, [&gate] { return gate->released; });
        });
    }
    ~WorkerHold() { release(); }
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;
    void release()
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->released = true;
        m_gate->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

// Waits until every library job queued so far has run.
inline bool workerDrained(int timeoutMs = 10000)
{
    return ConnlibWorker::shared().drain(std::chrono::milliseconds(timeoutMs));
}

} // namespace vqtest
