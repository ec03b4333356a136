// The sound output on OpenAL Soft's wave-file backend, whose file is a pipe
// this test reads: while nobody reads it the backend's mixer cannot write,
// and closing the device waits, as a real device's close can on a busy
// machine.
#include "platform/AudioOutput.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(AudioOutput, StopLeavesAClosingDeviceToItsThreadAndNeverPullsAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray pipePath = dir.filePath(QStringLiteral("out.wav")).toLocal8Bit();
    ASSERT_EQ(::mkfifo(pipePath.constData(), 0600), 0);
    // Opened first, so that the backend's opening for writing does not wait.
    const int reader = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    const QString conf = dir.filePath(QStringLiteral("alsoft.conf"));
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n[wave]\nfile=" + pipePath
                + "\n");
    }
    // OpenAL Soft reads its configuration once, at its first use in the process.
    qputenv("ALSOFT_CONF", conf.toLocal8Bit());
    qunsetenv("ALSOFT_DRIVERS");

    std::atomic<int> pulls{0};
    auto output = std::make_unique<platform::AudioOutput>(platform::AudioOutput::Format{48000, 2, 2}, 1920,
                                                          [&pulls](char* out, std::size_t bytes) {
                                                              std::memset(out, 0, bytes);
                                                              ++pulls;
                                                          });
    output->start();
    ASSERT_TRUE(output->waitUntilPlaying(5000));

    // The pipe fills in a few milliseconds of sound; from then on the mixer
    // waits on its write.
    int queued = 0;
    for (int i = 0; i < 300 && queued < 4096; ++i) {
        std::this_thread::sleep_for(10ms);
        ::ioctl(reader, FIONREAD, &queued);
    }
    ASSERT_GE(queued, 4096) << "the backend writes nothing into the pipe";

    // Read from 1.5 s on, for a stop that waits for the close.
    std::atomic<bool> closed{false};
    std::thread drain([&] {
        std::this_thread::sleep_for(1500ms);
        char buffer[4096];
        for (int i = 0; i < 1000; ++i) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n == 0) { // no writer left: the device closed its file
                closed = true;
                return;
            }
            if (n < 0 && errno != EAGAIN)
                return;
            std::this_thread::sleep_for(5ms);
        }
    });

    QElapsedTimer clock;
    clock.start();
    output->stop();
    const qint64 stopMs = clock.elapsed();
    const int pullsAtStop = pulls.load();
    EXPECT_EQ(output->state(), platform::AudioOutput::Stopped);
    // The object goes while its thread is still closing the device.
    output.reset();
    drain.join();
    ::close(reader);

    EXPECT_LT(stopMs, 250) << "stop() waited for the device to close";
    EXPECT_TRUE(closed.load()) << "the device was never closed";
    EXPECT_EQ(pulls.load(), pullsAtStop) << "the pull function ran after stop()";
}

} // namespace
