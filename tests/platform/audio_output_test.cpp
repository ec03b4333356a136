// The sound output on OpenAL Soft's wave-file backend, whose file is a pipe
// this test reads: while nobody reads it the backend's mixer cannot write,
// and closing the device waits, as a real device's close can on a busy
// machine.
#include "platform/AudioOutput.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::AudioOutput;

// OpenAL Soft reads its configuration once, at its first use in the process:
// every output of the process writes into this one pipe.
class WavePipe {
public:
    static WavePipe& instance()
    {
        static WavePipe pipe;
        return pipe;
    }
    bool ready() const { return reader_ >= 0; }

    // Waits until the pipe is full: from then on the mixer waits on its write.
    bool fill() const
    {
        int queued = 0;
        for (int i = 0; i < 300 && queued < 4096; ++i) {
            std::this_thread::sleep_for(10ms);
            ::ioctl(reader_, FIONREAD, &queued);
        }
        return queued >= 4096;
    }
    // Reads what is written until no device has the pipe open (true), for at
    // most about five seconds.
    bool drainUntilClosed() const
    {
        char buffer[4096];
        for (int i = 0; i < 1000; ++i) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n == 0)
                return true;
            if (n < 0 && errno != EAGAIN)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Devices that have the pipe open: the process's descriptors of it
    // other than the reader.
    int writers() const
    {
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            count += fd.fileName() != QString::number(reader_) && fd.symLinkTarget() == path_;
        return count;
    }
    // Once a device's mixer waits in its write to the full pipe, later
    // writes of the pipe's file return at once: the process's own exit,
    // which flushes every open file, then never waits for the pipe.
    bool letExitSkipThePipe() const
    {
        int writer = -1;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            if (fd.fileName() != QString::number(reader_) && fd.symLinkTarget() == path_)
                writer = fd.fileName().toInt();
        if (writer < 0)
            return false;
        const QByteArray writing = "1 0x" + QByteArray::number(writer, 16) + ' ';
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (int i = 0; i < 500; ++i) {
            for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile syscall(tasks.filePath(task + QStringLiteral("/syscall")));
                if (syscall.open(QIODevice::ReadOnly) && syscall.readAll().startsWith(writing))
                    return ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK) == 0;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Reads what is written, the pipe kept open, for the given time.
    void drainFor(std::chrono::milliseconds time) const
    {
        char buffer[4096];
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            while (::read(reader_, buffer, sizeof buffer) > 0) {
            }
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    WavePipe()
    {
        if (!dir_.isValid())
            return;
        path_ = dir_.filePath(QStringLiteral("out.wav"));
        const QByteArray pipePath = path_.toLocal8Bit();
        if (::mkfifo(pipePath.constData(), 0600) != 0)
            return;
        // Opened first, so that the backend's opening for writing does not wait.
        reader_ = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(reader_, F_SETPIPE_SZ, 4096);
        const QString conf = dir_.filePath(QStringLiteral("alsoft.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n[wave]\nfile=" + pipePath
                + "\n");
        qputenv("ALSOFT_CONF", conf.toLocal8Bit());
        qunsetenv("ALSOFT_DRIVERS");
    }

    QTemporaryDir dir_;
    QString path_;
    int reader_ = -1;
};

std::unique_ptr<AudioOutput> silentOutput(std::atomic<int>* pulls = nullptr)
{
    return std::make_unique<AudioOutput>(AudioOutput::Format{48000, 2, 2}, 1920, [pulls](char* out, std::size_t bytes) {
        std::memset(out, 0, bytes);
        if (pulls)
            ++*pulls;
    });
}

// An output playing into the pipe, filled: from now on its close waits for
// the pipe to be read. Null when the output does not get that far.
std::unique_ptr<AudioOutput> playingIntoAFullPipe(std::atomic<int>* pulls = nullptr)
{
    const WavePipe& pipe = WavePipe::instance();
    auto output = silentOutput(pulls);
    if (!pipe.ready())
        return nullptr;
    output->start();
    if (!output->waitUntilPlaying(5000) || !pipe.fill())
        return nullptr;
    return output;
}

TEST(AudioOutput, StopLeavesAClosingDeviceToItsThreadAndNeverPullsAgain)
{
    const WavePipe& pipe = WavePipe::instance();
    std::atomic<int> pulls{0};
    auto output = playingIntoAFullPipe(&pulls);
    ASSERT_TRUE(output) << "the backend writes nothing into the pipe";

    // Read from 1.5 s on, for a stop that waits for the close.
    std::atomic<bool> closed{false};
    std::thread drain([&] {
        std::this_thread::sleep_for(1500ms);
        closed = pipe.drainUntilClosed();
    });

    QElapsedTimer clock;
    clock.start();
    output->stop();
    const qint64 stopMs = clock.elapsed();
    const int pullsAtStop = pulls.load();
    EXPECT_EQ(output->state(), AudioOutput::Stopped);
    // The object goes while its thread is still closing the device.
    output.reset();
    drain.join();

    EXPECT_LT(stopMs, 250) << "stop() waited for the device to close";
    EXPECT_TRUE(closed.load()) << "the device was never closed";
    EXPECT_EQ(pulls.load(), pullsAtStop) << "the pull function ran after stop()";
}

// A new output (the next mirroring's sound) opens its device only once the
// last one has closed its own, and then plays.
TEST(AudioOutput, NextOutputOpensOnceTheLastOneHasClosed)
{
    const WavePipe& pipe = WavePipe::instance();
    auto last = playingIntoAFullPipe();
    ASSERT_TRUE(last);
    last->stop(); // its close waits for the pipe to be read
    ASSERT_EQ(pipe.writers(), 1);

    auto next = silentOutput();
    next->start();
    EXPECT_FALSE(next->waitUntilPlaying(500));
    EXPECT_EQ(pipe.writers(), 1) << "a device opened while the last one still closes";
    EXPECT_EQ(next->state(), AudioOutput::SettingUp);
    std::thread drain([&] { pipe.drainFor(1500ms); });
    EXPECT_TRUE(next->waitUntilPlaying(5000));
    drain.join();
    next->stop();
    next.reset();
    last.reset();
    EXPECT_TRUE(pipe.drainUntilClosed());
}

constexpr char kWrittenAtExit[] = "the exit's own work is done";

// Run alone in a child process (below): a device whose close never ends is
// left behind when the process exits.
TEST(AudioOutputExit, ChildWithADeviceThatNeverCloses)
{
    if (qEnvironmentVariableIsEmpty("VQ_AUDIO_OUTPUT_EXIT_CHILD"))
        GTEST_SKIP() << "run by ExitDoesNotWaitForADeviceThatNeverCloses";
    // Made before the sound starts, as the application's settings and logs
    // are: its work at exit comes after the closer has given up, into a
    // buffered stream.
    static struct ExitWork {
        ~ExitWork() { std::fputs(kWrittenAtExit, stdout); }
    } exitWork;
    auto output = playingIntoAFullPipe();
    ASSERT_TRUE(output);
    output->stop(); // nobody reads the pipe again: the close waits for ever
    ASSERT_TRUE(WavePipe::instance().letExitSkipThePipe());
}

TEST(AudioOutputExit, ExitDoesNotWaitForADeviceThatNeverCloses)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VQ_AUDIO_OUTPUT_EXIT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=AudioOutputExit.ChildWithADeviceThatNeverCloses")});
    ASSERT_TRUE(child.waitForStarted(5000));
    const bool exited = child.waitForFinished(20000);
    if (!exited) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAllStandardOutput();
    ASSERT_TRUE(exited) << "the process waited at exit for a device that never closes";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.endsWith(kWrittenAtExit)) << output.constData();
}

} // namespace
