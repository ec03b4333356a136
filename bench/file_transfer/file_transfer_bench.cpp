// file_transfer_bench: bytes per second of a sharing-channel upload (USB,
// unencrypted; then Wi-Fi, encrypted) and download against the simulated
// phone on 127.0.0.1, beside a plain blocking copy of the same file sent in
// the same 1028-byte messages over a loopback socket, in one run. The copy and
// the unencrypted upload alternate for a number of rounds, so a machine whose
// load changes during the run weighs on both alike; the median round counts.
// Each round also gives both paths' processor time and context switches per MiB.
//   file_transfer_bench [--megabytes N] [--download-megabytes N] [--rounds N] [--rounds-only]
#include "KMSLoopback.h"
#include "KMSPhoneFiles.h"
#include "SharingControllerDouble.h"

#include <QApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// What the whole process spent while one path ran alone: processor time of
// all its threads and context switches, voluntary or not.
struct Usage {
    double cpuSeconds = 0;
    long switches = 0;

    static Usage now()
    {
        rusage r{};
        ::getrusage(RUSAGE_SELF, &r);
        const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {secondsOf(r.ru_utime) + secondsOf(r.ru_stime), r.ru_nvcsw + r.ru_nivcsw};
    }
    Usage operator-(const Usage& earlier) const { return {cpuSeconds - earlier.cpuSeconds, switches - earlier.switches}; }
};

// One timed transfer: from its first byte to the receiver's last.
struct Measure {
    double seconds = 0;
    Usage usage;
};

class Stopwatch {
public:
    Measure stop() const { return {seconds(m_start), Usage::now() - m_usage}; }

private:
    Clock::time_point m_start = Clock::now();
    Usage m_usage = Usage::now();
};

void makeFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, 'v');
    for (qint64 left = bytes; left > 0; left -= block.size())
        f.write(block.constData(), qMin<qint64>(left, block.size()));
}

// The reference: one blocking writer and one blocking reader, 4-byte header plus 1024 bytes per message.
Measure plainCopy(const QString& source, const QString& destination)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    std::thread reader([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        QFile out(destination);
        out.open(QIODevice::WriteOnly);
        char message[1028];
        for (;;) {
            size_t have = 0;
            while (have < 4) {
                const ssize_t n = ::read(fd, message + have, 4 - have);
                if (n <= 0)
                    goto done;
                have += static_cast<size_t>(n);
            }
            const size_t total = (static_cast<unsigned char>(message[2]) << 8) | static_cast<unsigned char>(message[3]);
            while (have < total) {
                const ssize_t n = ::read(fd, message + have, total - have);
                if (n <= 0)
                    goto done;
                have += static_cast<size_t>(n);
            }
            out.write(message + 4, static_cast<qint64>(total - 4));
        }
    done:
        ::close(fd);
    });

    const Stopwatch stopwatch;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    char message[1028] = {3, 41, 0, 0};
    for (;;) {
        const qint64 n = in.read(message + 4, 1024);
        if (n <= 0)
            break;
        const int total = static_cast<int>(n) + 4;
        message[2] = static_cast<char>(total >> 8);
        message[3] = static_cast<char>(total & 0xff);
        for (int sent = 0; sent < total;)
            sent += static_cast<int>(::write(fd, message + sent, static_cast<size_t>(total - sent)));
    }
    ::close(fd);
    reader.join();
    const Measure measure = stopwatch.stop();
    ::close(listener);
    return measure;
}

// The phone stands for another device: once connected it receives on a thread
// of its own, as the copy's reader does, instead of sharing the main thread.
class PhoneThread {
public:
    PhoneThread(phonesim::kms::KMSPhone& phone, const QString& folder) : m_phone(phone)
    {
        m_thread.setObjectName(QStringLiteral("phone"));
        m_thread.start();
        m_phone.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_phone, [this, folder] {
            m_receiver = std::make_unique<phonesim::kms::KMSPhoneFileReceiver>(m_phone, folder);
            // After the receiver's own handling, which connected first.
            QObject::connect(&m_phone, &phonesim::kms::KMSPhone::messageReceived, m_receiver.get(), [this] {
                if (!m_receiver->completed().isEmpty() && !m_completed.exchange(true))
                    QMetaObject::invokeMethod(&m_waiting, &QEventLoop::quit, Qt::QueuedConnection);
            });
        }, Qt::BlockingQueuedConnection);
    }
    ~PhoneThread()
    {
        QThread* main = QCoreApplication::instance()->thread();
        QMetaObject::invokeMethod(&m_phone, [this, main] {
            m_receiver.reset();
            m_phone.moveToThread(main);
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Turns the main thread's event loop until the phone has the whole file:
    // no polling, so the main thread stays asleep unless it has work.
    void waitForCompletion()
    {
        QTimer::singleShot(3600 * 1000, &m_waiting, &QEventLoop::quit);
        if (!m_completed.load())
            m_waiting.exec();
    }

private:
    phonesim::kms::KMSPhone& m_phone;
    QThread m_thread;
    std::unique_ptr<phonesim::kms::KMSPhoneFileReceiver> m_receiver; // phone thread only
    std::atomic<bool> m_completed{false};
    QEventLoop m_waiting;
};

Measure upload(bool wifi, const QString& source, const QString& phoneFolder, qint64 bytes)
{
    kmstest::Loopback loop(wifi);
    loop.phone->setKeepFileData(false);
    fttest::SharingControllerDouble controller(*loop.communicator);
    loop.communicator->setDelegate(&controller);
    loop.communicator->start();
    vqtest::spinUntil([&] { return loop.communicator->state() == ZROperatorStateStarted && loop.phone->hasClient(phonesim::kms::Channel::File); }, 10000);
    platform::ErrorPtr error;
    controller.upload = KMSFileSetUploader::createWithFileURLs({QUrl::fromLocalFile(source)}, 1, &error);
    controller.upload->setDelegate(&controller);
    controller.upload->setParentOperator(&controller);
    Measure measure;
    {
        PhoneThread phone(*loop.phone, phoneFolder);
        const Stopwatch stopwatch;
        controller.upload->start();
        phone.waitForCompletion();
        measure = stopwatch.stop();
    }
    // Operators stopped on the file thread are released on the main thread:
    // those releases run now, not from the exit handlers.
    vqtest::spinUntil([&] { return controller.upload->state() == ZROperatorStateStopped; }, 10000);
    vqtest::spinFor(20);
    if (QFileInfo(phoneFolder + QStringLiteral("/source.bin")).size() != bytes)
        std::fprintf(stderr, "upload: the phone's copy has the wrong size\n");
    return measure;
}

double download(const QString& destination, qint64 bytes)
{
    kmstest::Loopback loop(false);
    fttest::SharingControllerDouble controller(*loop.communicator);
    loop.communicator->setDelegate(&controller);
    loop.communicator->start();
    vqtest::spinUntil([&] { return loop.communicator->state() == ZROperatorStateStarted && loop.phone->hasClient(phonesim::kms::Channel::File); }, 10000);
    auto entry = std::make_shared<KMSFileInfo>();
    entry->setFileName(QStringLiteral("phone.bin"));
    entry->setFileSize(bytes);
    controller.download = std::make_shared<KMSFileSetDownloader>(QList<std::shared_ptr<KMSFileInfo>>{entry}, 1, nullptr, nullptr);
    controller.download->setDestinationDirectory(destination);
    controller.download->setParentOperator(&controller);
    controller.download->start();
    vqtest::spinUntil([&] { return controller.download->state() == ZROperatorStateStarted; });
    const auto start = Clock::now();
    phonesim::kms::sendFile(*loop.phone, QStringLiteral("phone.bin"), QByteArray(bytes, 'd'), false);
    vqtest::spinUntil([&] { return controller.stops.load() > 0; }, 3600 * 1000);
    const double elapsed = seconds(start);
    // Likewise the set's last hand-overs to the main thread.
    vqtest::spinFor(20);
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 megabytes = 256;
    qint64 downloadMegabytes = 4;
    int rounds = 3;
    // Only the alternating rounds: what a profile of the unencrypted upload wants.
    bool roundsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds-only")) {
            roundsOnly = true;
            continue;
        }
        if (i + 1 == argc)
            break;
        if (!std::strcmp(argv[i], "--megabytes"))
            megabytes = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--download-megabytes"))
            downloadMegabytes = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    const qint64 bytes = megabytes << 20;
    // Each figure shows as it comes, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source.bin");
    makeFile(source, bytes);
    QDir().mkpath(dir.path() + QStringLiteral("/phone"));
    QDir().mkpath(dir.path() + QStringLiteral("/mac"));

    const double mb = static_cast<double>(bytes) / 1e6;
    const double mib = static_cast<double>(megabytes);
    std::vector<double> copies, uploads, ratios, copyCpu, uploadCpu, copySwitches, uploadSwitches;
    double copy = 0;
    for (int round = 1; round <= rounds; ++round) {
        const Measure c = plainCopy(source, dir.path() + QStringLiteral("/copy.bin"));
        QFile::remove(dir.path() + QStringLiteral("/copy.bin"));
        const Measure u = upload(false, source, dir.path() + QStringLiteral("/phone"), bytes);
        QFile::remove(dir.path() + QStringLiteral("/phone/source.bin"));
        std::printf("round %d: plain blocking copy %.1f MB/s, upload unencrypted %.1f MB/s (%.2fx); per MiB: "
                    "copy %.2f ms CPU %.0f switches, upload %.2f ms CPU %.0f switches\n",
                    round, mb / c.seconds, mb / u.seconds, c.seconds / u.seconds, c.usage.cpuSeconds * 1e3 / mib,
                    double(c.usage.switches) / mib, u.usage.cpuSeconds * 1e3 / mib, double(u.usage.switches) / mib);
        copies.push_back(c.seconds);
        uploads.push_back(u.seconds);
        ratios.push_back(c.seconds / u.seconds);
        copyCpu.push_back(c.usage.cpuSeconds * 1e3 / mib);
        uploadCpu.push_back(u.usage.cpuSeconds * 1e3 / mib);
        copySwitches.push_back(double(c.usage.switches) / mib);
        uploadSwitches.push_back(double(u.usage.switches) / mib);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto range = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::make_pair(*low, *high);
    };
    copy = median(copies);
    const auto [lowRatio, highRatio] = range(ratios);
    std::printf("plain blocking copy, 1028-byte messages: %.1f MB/s (median of %d); per MiB %.2f ms CPU, %.0f switches\n",
                mb / copy, rounds, median(copyCpu), median(copySwitches));
    std::printf("upload, unencrypted: %.1f MB/s; per MiB %.2f ms CPU, %.0f switches\n", mb / median(uploads),
                median(uploadCpu), median(uploadSwitches));
    std::printf("upload against the copy: median round %.2fx (rounds %.2f-%.2fx); goal >= 0.8x\n", median(ratios),
                lowRatio, highRatio);
    if (roundsOnly)
        return 0;
    const double wifi = upload(true, source, dir.path() + QStringLiteral("/phone"), bytes).seconds;
    std::printf("upload, encrypted: %.1f MB/s (%.2fx the copy)\n", mb / wifi, copy / wifi);
    const qint64 downloadBytes = downloadMegabytes << 20;
    const double down = download(dir.path() + QStringLiteral("/mac"), downloadBytes);
    std::printf("download (%lld MiB), unencrypted: %.2f MB/s\n", static_cast<long long>(downloadMegabytes),
                static_cast<double>(downloadBytes) / 1e6 / down);
    return 0;
}
