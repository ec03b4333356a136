// The render queue: operations run on a thread of its own, one at a time, in
// order. Drawing is never waited for: past a few waiting operations the
// oldest is dropped.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PSSRenderQueue {
public:
    static constexpr std::size_t MaxWaiting = 3;

    PSSRenderQueue();
    ~PSSRenderQueue();
    PSSRenderQueue(const PSSRenderQueue&) = delete;
    PSSRenderQueue& operator=(const PSSRenderQueue&) = delete;

    void addOperation(std::function<void()> operation);
    // Drops what waits; the running operation finishes.
    void cancelAllOperations();
    // Operations waiting or running.
    std::size_t operationCount() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_waiting;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

// A decode thread's end: drops what waits and waits for the running drawing.
void waitForRenderQueue(PSSRenderQueue& queue);
