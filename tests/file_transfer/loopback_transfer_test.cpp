// Uploads and downloads through a real communicator against the simulated
// phone on 127.0.0.1, with a double playing the sharing controller's steps.
#include "FileTransferDoubles.h"
#include "KMSLoopback.h"
#include "KMSPhoneFiles.h"
#include "SharingControllerDouble.h"

#include <QTemporaryDir>

using namespace fttest;

namespace {

// Moves file sets in both directions between the KMS uploader and downloader and a simulated
// phone, then compares bytes on disk and the order of messages. Each test opens a Session, which
// returns once the file channel is connected, and gives the controller double a file set. The set
// gets its parent before it is started, and its end shows up as a rise in the controller's stop
// count. File contents are computed from size and seed, so the expected bytes can be rebuilt for
// the comparison.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // With seed 3 the bytes begin 0, 4, 8. The byte 1024 places on differs by 128, so swapping two
    // neighbouring 1024-byte blocks would show.
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 31 + seed) >> 3);
    return b;
}

// The marker text keeps a file that never arrived from passing as an empty one, which matters for
// the zero-byte cases.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Session {
    kmstest::Loopback loop{true};
    // Declared after loop because it is built from the communicator; it is therefore destroyed
    // first, and the destructor has to stop the communicator before that.
    SharingControllerDouble controller{*loop.communicator};

    Session()
    {
        loop.communicator->setDelegate(&controller);
        loop.communicator->start();
        // A set started earlier could find no file connection to use. EXPECT is used because the
        // ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(vqtest::spinUntil([&] {
            return loop.communicator->state() == ZROperatorStateStarted && loop.phone->hasClient(phonesim::kms::Channel::File);
        }, 10000));
    }
    // The file thread calls the controller until the communicator has stopped.
    ~Session() { loop.communicator->stop(); }
    // The count runs over the whole session, so a second set in the same session has to wait for
    // 2.
    bool waitStops(int n) { return vqtest::spinUntil([&] { return controller.stops.load() >= n; }, 30000); }
};

} // namespace

TEST(FileTransferLoopback, UploadsArriveByteExactInOrder)
{
    QTemporaryDir source;
    QTemporaryDir phoneFolder;
    // Nothing, one byte, one full 1024-byte block, one byte beyond it, and a file of many blocks.
    const qsizetype sizes[] = {0, 1, 1024, 1025, 3 * 1024 * 1024};
    QList<QUrl> urls;
    for (qsizetype s : sizes) {
        // Closed, and so flushed, at the end of each pass, before the uploader looks at the files.
        QFile f(source.path() + QStringLiteral("/u%1.bin").arg(s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pattern(s, static_cast<int>(s)));
        urls << QUrl::fromLocalFile(f.fileName());
    }
    Session s;
    phonesim::kms::KMSPhoneFileReceiver phone(*s.loop.phone, phoneFolder.path());
    platform::ErrorPtr error;
    s.controller.upload = KMSFileSetUploader::createWithFileURLs(urls, 1, &error);
    ASSERT_TRUE(s.controller.upload);
    s.controller.upload->setDelegate(&s.controller);
    s.controller.upload->setParentOperator(&s.controller);
    s.controller.upload->start();
    ASSERT_TRUE(s.waitStops(1));
    EXPECT_FALSE(s.controller.lastError);
    // The uploader can be done while the phone is still writing, so the phone's own count is
    // awaited before its files are read.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.completed().size() == 5; }, 30000));
    for (qsizetype size : sizes)
        EXPECT_EQ(readAll(phoneFolder.path() + QStringLiteral("/u%1.bin").arg(size)), pattern(size, static_cast<int>(size)));
    // Each file is a 40 with name and size, a 41 per block and a 42. The empty file has no 41 at
    // all, and the list is cut before the last byte of u1025.bin.
    EXPECT_EQ(phone.events().mid(0, 10), (QStringList{"40:u0.bin:0", "42:u0.bin", "40:u1.bin:1", "41:1", "42:u1.bin",
                                                      "40:u1024.bin:1024", "41:1024", "42:u1024.bin", "40:u1025.bin:1025",
                                                      "41:1024"}));
}

TEST(FileTransferLoopback, ThePhonesReceiveCancelEndsTheUploadWithEndThenSendCancel)
{
    QTemporaryDir source;
    QTemporaryDir phoneFolder;
    QList<QUrl> urls;
    // Large enough that the phone's 45 comes back long before the second file's end.
    for (const auto& [name, size] : {std::pair{"a.bin", 2000}, std::pair{"b.bin", 32 * 1024 * 1024}}) {
        QFile f(source.path() + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pattern(size, 3));
        urls << QUrl::fromLocalFile(f.fileName());
    }
    Session s;
    phonesim::kms::KMSPhoneFileReceiver phone(*s.loop.phone, phoneFolder.path());
    phone.setReceiveCancelAfterBytes(4096); // counted per file: only the second reaches it
    platform::ErrorPtr error;
    s.controller.upload = KMSFileSetUploader::createWithFileURLs(urls, 2, &error);
    s.controller.upload->setDelegate(&s.controller);
    s.controller.upload->setParentOperator(&s.controller);
    s.controller.upload->start();
    ASSERT_TRUE(s.waitStops(1));
    // A cancel by the phone ends the set without an error.
    EXPECT_FALSE(s.controller.lastError);
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.events().contains(QStringLiteral("44")); }, 10000))
        << phone.events().mid(phone.events().size() - 5).join(u' ').toStdString() << " " << phone.events().size();
    vqtest::spinFor(100);
    // 44 comes on the main connection, so only the file connection's own order is kept.
    QStringList events = phone.events();
    // removeAll also returns how many it took out, so this checks that 44 was sent exactly once.
    EXPECT_EQ(events.removeAll(QStringLiteral("44")), 1);
    // The file that was cut short is still closed with its own 42.
    EXPECT_EQ(events.last(), QStringLiteral("42:b.bin"));
    EXPECT_TRUE(events.contains(QStringLiteral("42:a.bin")));
    // All of b.bin would take 32 * 1024 blocks of 1024 bytes, so fewer events in total show that
    // the upload stopped early.
    EXPECT_LT(events.size(), 32 * 1024);
}

TEST(FileTransferLoopback, DownloadsArriveByteExactAndAUserCancelKeepsTheFirstFile)
{
    QTemporaryDir destination;
    const qsizetype sizes[] = {0, 1, 1024, 1025, 3 * 1024 * 1024};
    QList<std::shared_ptr<KMSFileInfo>> entries;
    for (qsizetype size : sizes) {
        auto e = std::make_shared<KMSFileInfo>();
        e->setFileName(QStringLiteral("d%1.bin").arg(size));
        e->setFileSize(size);
        entries << e;
    }
    Session s;
    RecordingPopupRegistry popups;
    s.controller.download = std::make_shared<KMSFileSetDownloader>(entries, 4, &popups, nullptr);
    s.controller.download->setDestinationDirectory(destination.path());
    s.controller.download->setParentOperator(&s.controller);
    s.controller.download->start();
    // The phone must not send before the downloader has started and can take the files.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller.download->state() == ZROperatorStateStarted; }));
    for (qsizetype size : sizes)
        phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("d%1.bin").arg(size), pattern(size, 9), true);
    ASSERT_TRUE(s.waitStops(1));
    EXPECT_FALSE(s.controller.lastError);
    for (qsizetype size : sizes)
        EXPECT_EQ(readAll(destination.path() + QStringLiteral("/d%1.bin").arg(size)), pattern(size, 9)) << size;

    // A second set: the user cancels in file two; the phone hears 45.
    QTemporaryDir second;
    // Entries 1 and 2 are d1.bin and d1024.bin. The popups are shared with the first set.
    s.controller.download = std::make_shared<KMSFileSetDownloader>(entries.mid(1, 2), 5, &popups, nullptr);
    s.controller.download->setDestinationDirectory(second.path());
    s.controller.download->setParentOperator(&s.controller);
    s.controller.download->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller.download->state() == ZROperatorStateStarted; }));
    phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("d1.bin"), pattern(1, 9), true);
    phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("d1024.bin"), pattern(512, 9), true, 1024, false);
    // Only d1024.bin can reach 512 bytes, so the cancel is sure to fall in the second file. There
    // may be no current file yet, hence the check of child.
    ASSERT_TRUE(vqtest::spinUntil([&] {
        const auto child = s.controller.download->currentFileDownloader();
        return child && child->downloadedBytes() == 512;
    }));
    // The partial file is already there under its final name, so its absence at the end shows that
    // the cancel removed it.
    ASSERT_TRUE(QFile::exists(second.path() + QStringLiteral("/d1024.bin")));
    s.controller.download->fileTransferPopupControllerDidCancelByUser();
    ASSERT_TRUE(s.waitStops(2));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.loop.phone->received(45).empty(); }));
    // The file completed before the cancel stays; the half-received one is gone.
    EXPECT_EQ(QDir(second.path()).entryList(QDir::Files), QStringList{"d1.bin"});
}
