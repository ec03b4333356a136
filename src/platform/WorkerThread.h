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
#include <functional>

namespace platform {

class WorkerThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    // Runs work in place of an event loop; quit() still ends any event loop
    // the work waits in.
    explicit WorkerThread(std::function<void()> work, QObject* parent = nullptr);

    // Ends the event loop and waits for the thread's end.
    void quitAndJoin();
    // Waits for the thread's end.
    void join();

protected:
    void run() override;

private:
    std::function<void()> m_work;
    std::atomic<bool> m_ended{false};
};

} // namespace platform
