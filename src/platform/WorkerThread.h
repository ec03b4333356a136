// A QThread with an event loop whose end the thread that waits for it sees in
// order. QThread::wait() returns once the thread has run its last deferred
// deletion; when the thread has already ended it answers from a flag under a
// lock of Qt's own, which ThreadSanitizer cannot see. join() states that order
// in our code: the thread publishes its end with a release store from its
// thread storage (cleared after the deferred deletions), read back with an
// acquire load once wait() has returned.
#pragma once

#include <QThread>

#include <atomic>

namespace platform {

class WorkerThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // Ends the event loop and waits for the thread's end.
    void quitAndJoin();
    // Waits for the thread's end.
    void join();

protected:
    void run() override;

private:
    std::atomic<bool> m_ended{false};
};

} // namespace platform
