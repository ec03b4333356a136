#include "platform/DesktopLauncher.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::DesktopLauncher {

namespace {

constexpr const char* kTag = "DesktopLauncher";

// One queue for the life of an application: the application's end stops it
// (a start under way is waited for, the queued ones are dropped) before the
// toolkit's platform goes, and the next application starts a new one.
class Launcher {
public:
    static Launcher& instance()
    {
        static Launcher launcher;
        return launcher;
    }

    void hand(std::function<bool()> launch, QObject* context, Answer answer)
    {
        if (!QCoreApplication::instance()) {
            const bool done = launch();
            if (answer)
                answer(done);
            return;
        }
        // The guard is made here and read on the main thread only.
        std::function<void(bool)> deliver;
        if (answer) {
            // Runs once; the answer moves on to the main thread whole.
            deliver = [guard = QPointer<QObject>(context), watched = context != nullptr,
                       answer = std::move(answer)](bool done) mutable {
                RunLoop::performOnMain([guard = std::move(guard), watched, answer = std::move(answer), done] {
                    if (!watched || guard)
                        answer(done);
                });
            };
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue) {
            m_queue = std::make_unique<SerialQueue>("vq-launcher");
            qAddPostRoutine([] { Launcher::instance().stop(); });
        }
        ++m_handed;
        const bool posted = m_queue->post([this, launch = std::move(launch), deliver = std::move(deliver)] {
            const bool done = launch();
            if (deliver)
                deliver(done);
            finished();
        });
        if (!posted)
            finishedLocked();
    }

    bool waitUntilIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned long long target = m_handed;
        return m_idle.wait_for(lock, timeout, [&] { return m_finished >= target; });
    }

private:
    void stop()
    {
        std::unique_ptr<SerialQueue> queue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            queue.swap(m_queue);
        }
        if (!queue)
            return;
        queue->stop();
        std::lock_guard<std::mutex> lock(m_mutex);
        // What the stop dropped never runs.
        m_finished = m_handed;
        m_idle.notify_all();
    }

    void finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        finishedLocked();
    }
    void finishedLocked()
    {
        ++m_finished;
        m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::unique_ptr<SerialQueue> m_queue;
    unsigned long long m_handed = 0;
    unsigned long long m_finished = 0;
};

}  // namespace

// The launcher's thread gets its own copies of what it reads, never text
// shared with the caller's: Qt's implicit sharing counts its references
// with atomics of its own, which a thread checker does not see, so a buffer
// the launcher read and the caller's last copy then freed would look raced.
void openUrl(const QUrl& url, QObject* context, Answer answer)
{
    Launcher::instance().hand(
        [encoded = url.toEncoded()] {
            const QUrl url = QUrl::fromEncoded(encoded);
            const bool opened = QDesktopServices::openUrl(url);
            if (!opened)
                VQ_LOG_WARN(kTag) << "the desktop opened no " << url.scheme().toStdString() << " address";
            return opened;
        },
        context, std::move(answer));
}

void startDetached(const QString& program, const QStringList& arguments, QObject* context, Answer answer)
{
    std::vector<std::string> argumentTexts;
    for (const QString& argument : arguments)
        argumentTexts.push_back(argument.toStdString());
    Launcher::instance().hand(
        [programText = program.toStdString(), argumentTexts = std::move(argumentTexts)] {
            QStringList arguments;
            for (const std::string& argument : argumentTexts)
                arguments << QString::fromStdString(argument);
            const bool started = QProcess::startDetached(QString::fromStdString(programText), arguments);
            if (!started)
                VQ_LOG_WARN(kTag) << "could not start " << programText;
            return started;
        },
        context, std::move(answer));
}

bool waitUntilIdle(std::chrono::milliseconds timeout) { return Launcher::instance().waitUntilIdle(timeout); }

}  // namespace platform::DesktopLauncher
