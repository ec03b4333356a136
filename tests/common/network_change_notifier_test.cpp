#include "common/NetworkChangeNotifier.h"

#include "platform/NotificationCenter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records the notifier's notifications in the order they are posted.
class Recorder {
public:
    Recorder()
    {
        for (const char* name : {kUpdateQRImageNotification, kNetworkChangedNotification}) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, QString::fromLatin1(name), [this](const platform::Notification& n) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_names.push_back(n.name);
                });
        }
    }
    ~Recorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<QString> names() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }
    int updates() const
    {
        int count = 0;
        for (const QString& name : names())
            count += name == QLatin1String(kUpdateQRImageNotification);
        return count;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QString> m_names;
};

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return pred();
        QThread::msleep(2);
    }
    return true;
}

// The notifier thread in a network namespace of its own, so that the test can
// change addresses without touching the machine's interfaces.
class NamespacedNotifier {
public:
    NamespacedNotifier()
    {
        m_thread = std::thread([this] {
            if (unshare(CLONE_NEWNET) != 0) {
                m_state = Unavailable;
                return;
            }
            m_tid = pid_t(syscall(SYS_gettid));
            // A child inherits this thread's namespace. IPv6 announces the
            // addresses of an interface only while it is up.
            if (std::system("ip link set lo up") != 0) {
                m_state = Unavailable;
                return;
            }
            m_state = Entered;
            CreateNetworkChangeNotifier();
            m_state = Returned;
        });
        waitFor([this] { return m_state != Starting; }, 5000);
    }
    ~NamespacedNotifier()
    {
        if (m_state == Entered)
            RemoveNetworkChangeNotifier();
        if (waitFor([this] { return m_state != Entered; }, 5000))
            m_thread.join();
        else
            m_thread.detach();
    }

    bool available() const { return m_state != Unavailable; }
    bool returned() const { return m_state == Returned; }

    // Runs `ip` inside the notifier's namespace.
    bool ip(const QStringList& args) const
    {
        QProcess process;
        process.start(QStringLiteral("nsenter"),
                      QStringList{QStringLiteral("--net=/proc/%1/task/%2/ns/net").arg(getpid()).arg(m_tid),
                                  QStringLiteral("ip")} + args);
        if (!process.waitForFinished(10000)) {
            process.kill();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    enum { Starting, Unavailable, Entered, Returned };
    std::atomic<int> m_state{Starting};
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

TEST(NetworkChangeNotifier, PostsTheQrUpdateOnEveryChangeAndNetworkChangedOnEverySecond)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        GTEST_SKIP() << "needs ip (iproute2)";
    Recorder recorder;
    NamespacedNotifier notifier;
    if (!notifier.available())
        GTEST_SKIP() << "needs the right to make a network namespace";

    // The watch subscribes shortly after its thread starts; an address added
    // before that is not seen, so the first change is repeated until one is.
    int added = 0;
    while (recorder.updates() == 0 && added < 20) {
        ++added;
        ASSERT_TRUE(notifier.ip({"addr", "add", QStringLiteral("10.77.0.%1/32").arg(added), "dev", "lo"}));
        waitFor([&] { return recorder.updates() > 0; }, 250);
    }
    ASSERT_GT(recorder.updates(), 0);
    QThread::msleep(300); // a slow answer to an earlier attempt arrives now, not later
    const int seen = recorder.updates();

    ASSERT_TRUE(notifier.ip({"addr", "del", QStringLiteral("10.77.0.%1/32").arg(added), "dev", "lo"}));
    ASSERT_TRUE(waitFor([&] { return recorder.updates() == seen + 1; }, 5000));
    ASSERT_TRUE(notifier.ip({"-6", "addr", "add", "fd00:77::1/128", "dev", "lo"}));
    ASSERT_TRUE(waitFor([&] { return recorder.updates() == seen + 2; }, 5000));
    QThread::msleep(50);

    // Every change posts the QR update; every second one is followed by the network change.
    std::vector<QString> expected;
    for (int update = 1; update <= seen + 2; ++update) {
        expected.push_back("UPDATE_QR_IMAGE");
        if (update % 2 == 0)
            expected.push_back("NETWORK_CHANGED");
    }
    EXPECT_EQ(recorder.names(), expected);
    if (seen == 1) { // the usual case: exactly three changes
        const std::vector<QString> three = {"UPDATE_QR_IMAGE", "UPDATE_QR_IMAGE", "NETWORK_CHANGED",
                                            "UPDATE_QR_IMAGE"};
        EXPECT_EQ(recorder.names(), three);
    }
}

TEST(NetworkChangeNotifier, RemoveEndsTheWatchEvenBeforeItIsSetUp)
{
    RemoveNetworkChangeNotifier();
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
        CreateNetworkChangeNotifier();
        returned = true;
    });
    const bool ended = waitFor([&] { return returned.load(); }, 5000);
    if (!ended)
        RemoveNetworkChangeNotifier();
    watcher.join();
    EXPECT_TRUE(ended);
}

TEST(NetworkChangeNotifier, ReturnsAtOnceWhenTheWatchCannotBeSetUp)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' own checks need file descriptors";
#endif
#endif
    // With no file descriptor left below the limit the watch's socket cannot be opened.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);

    Recorder recorder;
    std::atomic<bool> started{false}, go{false}, returned{false};
    // The thread is running before the limit is lowered: only the watch is to feel it.
    std::thread watcher([&] {
        started = true;
        while (!go)
            std::this_thread::yield();
        CreateNetworkChangeNotifier();
        returned = true;
    });
    waitFor([&] { return started.load(); }, 5000);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    go = true;
    const bool ended = waitFor([&] { return returned.load(); }, 5000);
    setrlimit(RLIMIT_NOFILE, &saved);
    if (!ended)
        RemoveNetworkChangeNotifier();
    watcher.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(recorder.names().empty());
}

} // namespace
