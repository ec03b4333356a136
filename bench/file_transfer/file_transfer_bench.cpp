// file_transfer_bench: bytes per second of a sharing-channel upload (USB,
// unencrypted; then Wi-Fi, encrypted) and download against the simulated
// phone on 127.0.0.1, beside a plain blocking copy of the same file sent in
// the same 1028-byte messages over a loopback socket, in one run. The copy and
// the unencrypted upload alternate for a number of rounds, so a machine whose
// load changes during the run weighs on both alike; the median round counts.
//   file_transfer_bench [--megabytes N] [--download-megabytes N] [--rounds N]
#include "KMSLoopback.h"
#include "KMSPhoneFiles.h"
#include "SharingControllerDouble.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void makeFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, 'v');
    for (qint64 left = bytes; left > 0; left -= block.size())
        f.write(block.constData(), qMin<qint64>(left, block.size()));
}

// The reference: one blocking writer and one blocking reader, 4-byte header plus 1024 bytes per message.
double plainCopy(const QString& source, const QString& destination)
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

    const auto start = Clock::now();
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
    ::close(listener);
    return seconds(start);
}

double upload(bool wifi, const QString& source, const QString& phoneFolder, qint64 bytes)
{
    kmstest::Loopback loop(wifi);
    loop.phone->setKeepFileData(false);
    fttest::SharingControllerDouble controller(*loop.communicator);
    loop.communicator->setDelegate(&controller);
    loop.communicator->start();
    vqtest::spinUntil([&] { return loop.communicator->state() == ZROperatorStateStarted && loop.phone->hasClient(phonesim::kms::Channel::File); }, 10000);
    phonesim::kms::KMSPhoneFileReceiver phone(*loop.phone, phoneFolder);
    platform::ErrorPtr error;
    controller.upload = KMSFileSetUploader::createWithFileURLs({QUrl::fromLocalFile(source)}, 1, &error);
    controller.upload->setDelegate(&controller);
    controller.upload->setParentOperator(&controller);
    const auto start = Clock::now();
    controller.upload->start();
    vqtest::spinUntil([&] { return !phone.completed().isEmpty(); }, 3600 * 1000);
    const double elapsed = seconds(start);
    if (QFileInfo(phoneFolder + QStringLiteral("/source.bin")).size() != bytes)
        std::fprintf(stderr, "upload: the phone's copy has the wrong size\n");
    return elapsed;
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
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 megabytes = 256;
    qint64 downloadMegabytes = 4;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--megabytes"))
            megabytes = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--download-megabytes"))
            downloadMegabytes = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    const qint64 bytes = megabytes << 20;
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source.bin");
    makeFile(source, bytes);
    QDir().mkpath(dir.path() + QStringLiteral("/phone"));
    QDir().mkpath(dir.path() + QStringLiteral("/mac"));

    const double mb = static_cast<double>(bytes) / 1e6;
    std::vector<double> copies, uploads, ratios;
    double copy = 0;
    for (int round = 1; round <= rounds; ++round) {
        const double c = plainCopy(source, dir.path() + QStringLiteral("/copy.bin"));
        QFile::remove(dir.path() + QStringLiteral("/copy.bin"));
        const double u = upload(false, source, dir.path() + QStringLiteral("/phone"), bytes);
        QFile::remove(dir.path() + QStringLiteral("/phone/source.bin"));
        std::printf("round %d: plain blocking copy %.1f MB/s, upload unencrypted %.1f MB/s (%.2fx)\n", round, mb / c,
                    mb / u, c / u);
        copies.push_back(c);
        uploads.push_back(u);
        ratios.push_back(c / u);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    copy = median(copies);
    std::printf("plain blocking copy, 1028-byte messages: %.1f MB/s (median of %d)\n", mb / copy, rounds);
    std::printf("upload, unencrypted: %.1f MB/s (median round %.2fx the copy; goal >= 0.8x)\n", mb / median(uploads),
                median(ratios));
    const double wifi = upload(true, source, dir.path() + QStringLiteral("/phone"), bytes);
    std::printf("upload, encrypted: %.1f MB/s (%.2fx the copy)\n", mb / wifi, copy / wifi);
    const qint64 downloadBytes = downloadMegabytes << 20;
    const double down = download(dir.path() + QStringLiteral("/mac"), downloadBytes);
    std::printf("download (%lld MiB), unencrypted: %.2f MB/s\n", static_cast<long long>(downloadMegabytes),
                static_cast<double>(downloadBytes) / 1e6 / down);
    return 0;
}
