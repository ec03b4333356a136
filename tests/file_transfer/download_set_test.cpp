// The sharing-channel download set fed with the phone's file messages as the
// controller hands them on: byte-exact files, free names, cancels, and hostile input.
#include "FileTransferDoubles.h"
#include "QtTestUtil.h"

#include "file_transfer/KMSFileSetDownloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

using namespace fttest;

namespace {

// Keeps every stop in order. A null entry is an end without an error, and the size shows whether
// the set reported more than once.
struct Parent : ZROperatorParent {
    std::vector<platform::ErrorPtr> stops;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override { stops.push_back(e); }
};

std::shared_ptr<KMSFileInfo> entry(const QString& name, qint64 size)
{
    auto e = std::make_shared<KMSFileInfo>();
    e->setFileName(name);
    e->setFileSize(size);
    return e;
}

// Byte i is seed + 7i cut to 8 bits, so seed 1 gives 1, 8, 15. Neighbouring bytes differ, which
// makes a lost or shifted byte visible.
QByteArray pattern(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(seed + i * 7);
    return b;
}

// The marker keeps a missing file apart from an empty one, which matters for the 0 byte file
// below.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A set started on a known destination, as after the user chose the folder.
struct Running {
    // Declared before the set, which is given their addresses, so they are destroyed after this
    // object's reference to it.
    RecordingPopupRegistry popups;
    Parent parent;
    std::shared_ptr<KMSFileSetDownloader> set;

    // A test that needs a special set passes it as made. That set keeps the files and popups it
    // was built with, and files is then not used here.
    Running(const QList<std::shared_ptr<KMSFileInfo>>& files, const QString& destination,
            std::shared_ptr<KMSFileSetDownloader> made = nullptr)
    {
        set = made ? std::move(made) : std::make_shared<KMSFileSetDownloader>(files, 7, &popups, nullptr);
        // Set before the start, so no folder has to be asked for and the chooser can be null.
        set->setDestinationDirectory(destination);
        set->setParentOperator(&parent);
        set->start();
        // File messages must reach a started set, so every test begins past this point. It is an
        // EXPECT because a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(vqtest::spinUntil([&] { return set->state() == ZROperatorStateStarted; }));
    }
    // Announces the exact length and then sends pieces of 1024 bytes: 1025 bytes go as 1024 and 1.
    // An empty file sends no data at all, just its start and end.
    void sendFile(const QByteArray& bytes, bool end = true)
    {
        set->willStartDownloadNextFile(false, {}, static_cast<quint64>(bytes.size()));
        for (qsizetype at = 0; at < bytes.size(); at += 1024)
            set->didReceiveFileData(bytes.mid(at, 1024));
        if (end)
            set->didFinishDownloadCurrentFile();
    }
    // Runs the event loop while waiting, so stops that are delivered through it can arrive.
    bool waitStopped() { return vqtest::spinUntil([&] { return !parent.stops.empty(); }); }
};

// A set whose file start waits, once its file's writer is made, until the
// test lets it go on: the user's cancel comes in between.
struct HeldAtFileStart : KMSFileSetDownloader {
    using KMSFileSetDownloader::KMSFileSetDownloader;
    // One flag goes from the phone's thread to the test and the other comes back, hence the
    // atomics.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::shared_ptr<VQFileDownloader> downloaderForFileAtIndex(quint64 index) override
    {
        // The base call comes first, so the writer already exists when the cancel arrives. Pausing
        // before it would test a different moment.
        auto child = KMSFileSetDownloader::downloaderForFileAtIndex(index);
        inside = true;
        // Gives up after 5000 sleeps of 1 ms, so a test that fails to release it does not block
        // the join for good.
        for (int i = 0; i < 5000 && !release; ++i)
            QThread::msleep(1);
        return child;
    }
};

// A set that holds the phone's thread where a file it ended has stopped and
// the set has not yet let it go: the user's cancel comes in between.
struct HeldAtFileEnd : KMSFileSetDownloader {
    using KMSFileSetDownloader::KMSFileSetDownloader;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override
    {
        // Only the first stop reported off the main thread is held. The main thread is tested
        // first so that it neither waits, which would keep the cancel from running, nor uses up
        // the single hold.
        if (!platform::RunLoop::isMainThread() && !inside.exchange(true))
            for (int i = 0; i < 5000 && !release; ++i)
                QThread::msleep(1);
        // Passed on only after the hold, so the set still counts the ended file as its current one
        // when the cancel comes.
        KMSFileSetDownloader::childOperatorDidStopWithError(child, error);
    }
};

// Sorted by name so that results compare directly with a written list. Hidden and system entries
// are included, so a leftover temporary file or dangling link makes a test fail.
QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(KMSFileSetDownloader, FilesArriveByteExactAndTheSetEndsAfterTheLast)
{
    QTemporaryDir dir;
    // Sizes around the 1024 byte piece: nothing, one byte, exactly one piece, one byte over, and
    // thousands of pieces with 5 bytes left.
    const qsizetype sizes[] = {0, 1, 1024, 1025, 3 * 1024 * 1024 + 5};
    QList<std::shared_ptr<KMSFileInfo>> files;
    // The folder part of the name is there to be dropped: the files are looked for directly in the
    // destination.
    for (qsizetype s : sizes)
        files << entry(QStringLiteral("photos/f%1.bin").arg(s), s);
    Running run(files, dir.path());
    // The popup is shown with the folder's last component, not its full path.
    EXPECT_EQ(run.popups.targetFolder, QFileInfo(dir.path()).fileName());
    for (qsizetype s : sizes)
        run.sendFile(pattern(s, static_cast<char>(s)));
    ASSERT_TRUE(run.waitStopped());
    // Comparing the whole vector checks two things: the set stopped once, and without an error.
    EXPECT_EQ(run.parent.stops, std::vector<platform::ErrorPtr>{nullptr});
    for (qsizetype s : sizes)
        EXPECT_EQ(readAll(dir.path() + QStringLiteral("/f%1.bin").arg(s)), pattern(s, static_cast<char>(s))) << s;
    EXPECT_TRUE(vqtest::spinUntil([&] { return run.popups.popup->calls.contains(QStringLiteral("finished:1")); }));
    // The saved path must be told before any other popup call.
    EXPECT_EQ(run.popups.popup->calls.first(), QStringLiteral("saved:") + dir.path());
}

TEST(KMSFileSetDownloader, ExistingNamesAreKeptAndTheNextFreeNameIsWritten)
{
    QTemporaryDir dir;
    // With both report.pdf and report(1).pdf taken, the search has to go past its first candidate
    // to report(2).pdf.
    for (const char* name : {"report.pdf", "report(1).pdf", "notes"}) {
        QFile f(dir.path() + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    Running run({entry(QStringLiteral("report.pdf"), 3), entry(QStringLiteral("notes"), 2)}, dir.path());
    run.sendFile("new");
    run.sendFile("nn");
    ASSERT_TRUE(run.waitStopped());
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/report.pdf")), QByteArray("old"));
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/report(1).pdf")), QByteArray("old"));
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/report(2).pdf")), QByteArray("new"));
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/notes")), QByteArray("old"));
    // A name without an extension is numbered with a dot still at its end.
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/notes(1).")), QByteArray("nn"));
}

TEST(KMSFileSetDownloader, TheUsersCancelRemovesThePartialFileAndThePhonesStopKeepsIt)
{
    // User cancel (code 1: the controller answers 45), and the phone's 43/44.
    for (const bool byUser : {true, false}) {
        QTemporaryDir dir;
        Running run({entry(QStringLiteral("a.bin"), 5), entry(QStringLiteral("b.bin"), 5000)}, dir.path());
        run.sendFile(pattern(5, 1));
        // Announces 5000 bytes but delivers 2048, so the second file is partial when the stop
        // comes, while the first is already whole.
        run.set->willStartDownloadNextFile(false, {}, 5000);
        run.set->didReceiveFileData(pattern(2048, 2));
        // The partial file is already there under its final name. Without this check, its absence
        // after a cancel would prove nothing.
        ASSERT_TRUE(QFile::exists(dir.path() + QStringLiteral("/b.bin")));
        if (byUser)
            run.set->fileTransferPopupControllerDidCancelByUser();
        else
            run.set->didStopByPhone();
        ASSERT_TRUE(run.waitStopped());
        if (byUser) {
            ASSERT_TRUE(run.parent.stops.front());
            EXPECT_EQ(run.parent.stops.front()->domain, KMSFileSetDownloaderErrorDomain);
            EXPECT_EQ(run.parent.stops.front()->code, KMSFileSetDownloaderErrorCanceled);
        } else {
            // The phone's stop ends the set without an error even though b.bin is short of its
            // announced length.
            EXPECT_FALSE(run.parent.stops.front());
        }
        const QStringList left = byUser ? QStringList{"a.bin"} : QStringList{"a.bin", "b.bin"};
        EXPECT_EQ(entriesOf(dir.path()), left) << byUser;
        EXPECT_EQ(readAll(dir.path() + QStringLiteral("/a.bin")), pattern(5, 1));
        if (!byUser)
            EXPECT_EQ(readAll(dir.path() + QStringLiteral("/b.bin")), pattern(2048, 2)) << "what arrived stays";
    }
}

// The user cancels while the phone's next file is being started on the
// thread of the file messages: no file of it is written under the stopped set.
TEST(KMSFileSetDownloader, TheUsersCancelAsAFileStartsLeavesNoFileOfIt)
{
    QTemporaryDir dir;
    const QList<std::shared_ptr<KMSFileInfo>> files{entry(QStringLiteral("a.bin"), 4)};
    auto held = std::make_shared<HeldAtFileStart>(files, 7, nullptr, nullptr);
    Running run(files, dir.path(), held);
    // The messages come from a thread of their own because the start blocks inside the held
    // method, and the main thread must stay free to cancel.
    std::thread phone([&] {
        run.set->willStartDownloadNextFile(false, {}, 4);
        run.set->didReceiveFileData("data");
        run.set->didFinishDownloadCurrentFile();
    });
    ASSERT_TRUE(vqtest::spinUntil([&] { return held->inside.load(); }));
    run.set->fileTransferPopupControllerDidCancelByUser();
    // The stop is awaited while the file start is still held, so the remaining start, data and end
    // messages all meet a stopped set. The result is asserted only after the join, since leaving
    // the test with the thread unjoined would end the process.
    const bool stopped = run.waitStopped();
    held->release = true;
    phone.join();
    ASSERT_TRUE(stopped);
    // Leaves time for a late second stop or a late write to show up before the counts are checked.
    vqtest::spinFor(50);
    ASSERT_EQ(run.parent.stops.size(), 1u);
    ASSERT_TRUE(run.parent.stops.front());
    EXPECT_EQ(run.parent.stops.front()->code, KMSFileSetDownloaderErrorCanceled);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty())
        << "written under the stopped set: " << entriesOf(dir.path()).join(',').toStdString();
}

// The user cancels as the phone ends a file that is not the last: the set
// stops with the cancel rather than going on with the next file.
TEST(KMSFileSetDownloader, TheUsersCancelAsAFileEndsStopsTheSet)
{
    QTemporaryDir dir;
    const QList<std::shared_ptr<KMSFileInfo>> files{entry(QStringLiteral("a.bin"), 4), entry(QStringLiteral("b.bin"), 4)};
    auto held = std::make_shared<HeldAtFileEnd>(files, 7, nullptr, nullptr);
    Running run(files, dir.path(), held);
    // Sends one whole file. Its end message stops the file's writer, and that stop is where the
    // phone's thread is held.
    std::thread phone([&] { run.sendFile("aaaa"); });
    ASSERT_TRUE(vqtest::spinUntil([&] { return held->inside.load(); }));
    run.set->fileTransferPopupControllerDidCancelByUser();
    // Released before the stop is awaited: the held report then continues into the set with the
    // cancel already made, and the set must not go on to b.bin.
    held->release = true;
    phone.join();
    ASSERT_TRUE(run.waitStopped()) << "the user's cancel was lost";
    ASSERT_TRUE(run.parent.stops.front());
    EXPECT_EQ(run.parent.stops.front()->code, KMSFileSetDownloaderErrorCanceled);
    // A message for the next file after the stop must have no effect; a set that lost the cancel
    // would write b.bin here.
    run.sendFile("bbbb");
    vqtest::spinFor(50);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"a.bin"}) << "the whole file stays, the next is not written";
}

// The owner lets the set go when it hears the set stopped, as the controller
// does. The user's cancel stops the running file, whose stop stops the set:
// the set must outlive the cancel that is still running on it, and the file
// the cancel held must be let go first.
TEST(KMSFileSetDownloader, TheUsersCancelOutlivesAnOwnerThatLetsTheSetGoAsItStops)
{
    // Owns the set and drops it from inside the stop callback, so the set loses its owner while
    // its own cancel is still on the stack.
    struct LettingGo : ZROperatorParent {
        std::shared_ptr<KMSFileSetDownloader> set;
        std::vector<platform::ErrorPtr> stops;
        void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override
        {
            stops.push_back(e);
            set.reset();
        }
    };
    QTemporaryDir dir;
    RecordingPopupRegistry popups;
    LettingGo owner;
    owner.set = std::make_shared<KMSFileSetDownloader>(QList<std::shared_ptr<KMSFileInfo>>{entry("a.bin", 5000)}, 7,
                                                       &popups, nullptr);
    owner.set->setDestinationDirectory(dir.path());
    owner.set->setParentOperator(&owner);
    owner.set->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return owner.set->state() == ZROperatorStateStarted; }));
    owner.set->willStartDownloadNextFile(false, {}, 5000);
    owner.set->didReceiveFileData(pattern(100, 3));
    // A weak reference, so the test can watch the file's writer without keeping it alive.
    const std::weak_ptr<VQFileDownloader> file = owner.set->currentFileDownloader();
    // Starts as true so that the check also fails if the set is never destroyed.
    bool fileHeldAtTheSetsEnd = true;
    // Qt emits destroyed from the base destructor, after the set's own members are gone. A writer
    // still alive at that moment is therefore held by something else, such as a cancel that has
    // not returned.
    QObject::connect(owner.set.get(), &QObject::destroyed, [&] { fileHeldAtTheSetsEnd = !file.expired(); });
    // The cancel goes through a plain pointer, as from a popup, so the call itself adds no
    // reference that would keep the set alive.
    ZRFileTransferDownloadPopupControllerDelegate* popupDelegate = owner.set.get();

    popupDelegate->fileTransferPopupControllerDidCancelByUser();

    EXPECT_FALSE(owner.set);
    EXPECT_FALSE(fileHeldAtTheSetsEnd) << "the set went while its cancel still ran";
    ASSERT_EQ(owner.stops.size(), 1u);
    ASSERT_TRUE(owner.stops.front());
    EXPECT_EQ(owner.stops.front()->code, KMSFileSetDownloaderErrorCanceled);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

// The phone ends a file before its announced length, by its end message or by
// starting the next: that file failed. What arrived goes, the popup shows the
// failure and the set ends with it; the files before it stay whole.
TEST(KMSFileSetDownloader, AFileThePhoneEndsShortFailsAndIsRemoved)
{
    // The first round ends b.bin with its end message after 2 of 5 bytes. The second sends c.bin
    // whole instead, and c.bin must not be written either, as the set has failed by then.
    for (const bool endMessage : {true, false}) {
        QTemporaryDir dir;
        Running run({entry(QStringLiteral("a.bin"), 3), entry(QStringLiteral("b.bin"), 5), entry(QStringLiteral("c.bin"), 3)},
                    dir.path());
        run.sendFile("abc");
        run.set->willStartDownloadNextFile(false, {}, 5);
        run.set->didReceiveFileData("12");
        if (endMessage)
            run.set->didFinishDownloadCurrentFile();
        else
            run.sendFile("xyz");
        ASSERT_TRUE(run.waitStopped()) << endMessage;
        ASSERT_TRUE(run.parent.stops.front()) << endMessage;
        // The error keeps the file writer's domain; the set passes it up rather than wrapping it
        // in its own.
        EXPECT_EQ(run.parent.stops.front()->domain, VQFileDownloaderErrorDomain) << endMessage;
        EXPECT_EQ(run.parent.stops.front()->code, VQFileDownloaderErrorIncomplete) << endMessage;
        EXPECT_FALSE(run.set->lastFileComplete()) << endMessage;
        EXPECT_EQ(entriesOf(dir.path()), QStringList{"a.bin"}) << endMessage;
        EXPECT_EQ(readAll(dir.path() + QStringLiteral("/a.bin")), QByteArray("abc")) << endMessage;
        EXPECT_TRUE(vqtest::spinUntil([&] {
            return run.popups.popup->calls.contains(QStringLiteral("fail:%1").arg(VQFileDownloaderErrorIncomplete));
        })) << endMessage;
    }
}

// With no length announced anywhere, a file is as long as the phone makes it.
TEST(KMSFileSetDownloader, AFileWithNoAnnouncedLengthEndsWhereThePhoneEndsIt)
{
    QTemporaryDir dir;
    // Built by hand because entry() would set a size, and a size in the record counts as an
    // announcement.
    auto unsized = std::make_shared<KMSFileInfo>();
    unsized->setFileName(QStringLiteral("a.bin"));
    Running run({unsized}, dir.path());
    // No length is given here either, so 2 bytes followed by the end message make a complete file.
    run.set->willStartDownloadNextFile(false);
    run.set->didReceiveFileData("12");
    run.set->didFinishDownloadCurrentFile();
    ASSERT_TRUE(run.waitStopped());
    EXPECT_EQ(run.parent.stops, std::vector<platform::ErrorPtr>{nullptr});
    EXPECT_TRUE(run.set->lastFileComplete());
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/a.bin")), QByteArray("12"));
}

TEST(KMSFileSetDownloader, DecliningTheFolderChoiceEndsTheSetWithItsError)
{
    RecordingPopupRegistry popups;
    auto chooser = std::make_shared<ScriptedFolderChooser>();
    Parent parent;
    // No destination is set, so the start has to ask the chooser, whose unset answer means that
    // the user declined.
    auto set = std::make_shared<KMSFileSetDownloader>(QList<std::shared_ptr<KMSFileInfo>>{entry("a", 1)}, 7, &popups, chooser);
    set->setParentOperator(&parent);
    set->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !parent.stops.empty(); }));
    EXPECT_EQ(chooser->asked, 1);
    ASSERT_TRUE(parent.stops.front());
    EXPECT_EQ(parent.stops.front()->domain, VQFileSetDownloaderErrorDomain);
    EXPECT_EQ(parent.stops.front()->code, VQFileSetDownloaderErrorNoFolderChosen);
    // The set ended before it had a folder, so the popup must not have been told anything.
    EXPECT_TRUE(popups.popup->calls.isEmpty());
}

// The connection's services, which own the folder chooser, may go while a set
// waits for the user's folder, or before it starts: the set stops without a
// folder and its stop and end leave the chooser alone.
TEST(KMSFileSetDownloader, ASetWhoseFolderChooserWentStopsWithoutIt)
{
    // Kept apart from the chooser so that the counts can still be read once the chooser is gone.
    struct Calls {
        int asked = 0;
        int cancels = 0;
    };
    struct PendingChooser : DestinationFolderChooser {
        Calls& calls;
        explicit PendingChooser(Calls& c) : calls(c) {}
        // Drops the callback and never answers, which leaves the set waiting for as long as the
        // test wants.
        void chooseFolder(std::function<void(std::optional<QString>)>) override { ++calls.asked; }
        void cancel() override { ++calls.cancels; }
    };
    for (const bool whileAsking : {true, false}) {
        Calls calls;
        Parent parent;
        RecordingPopupRegistry popups;
        auto chooser = std::make_shared<PendingChooser>(calls);
        auto set = std::make_shared<KMSFileSetDownloader>(QList<std::shared_ptr<KMSFileInfo>>{entry("a", 1)}, 7,
                                                          &popups, chooser);
        set->setParentOperator(&parent);
        // First round: the set is already waiting when the chooser goes, and is then stopped.
        // Second round: the chooser is gone before the start, so the set has nobody to ask and
        // ends with the no-folder error.
        if (whileAsking) {
            set->start();
            ASSERT_TRUE(vqtest::spinUntil([&] { return calls.asked == 1; }));
            chooser.reset();
            set->stop();
        } else {
            chooser.reset();
            set->start();
        }
        ASSERT_TRUE(vqtest::spinUntil([&] { return !parent.stops.empty(); })) << whileAsking;
        EXPECT_EQ(set->state(), ZROperatorStateStopped);
        if (!whileAsking) {
            ASSERT_TRUE(parent.stops.front());
            EXPECT_EQ(parent.stops.front()->code, VQFileSetDownloaderErrorNoFolderChosen);
        }
        // The set is destroyed before the cancels are counted, so its destructor is covered as
        // well as its stop.
        set.reset();
        EXPECT_EQ(calls.cancels, 0) << whileAsking;
        EXPECT_TRUE(popups.popup->calls.isEmpty()) << whileAsking;
    }
}

TEST(KMSFileSetDownloader, HostileInputWritesNothingOutsideAndLeavesNoPartialFile)
{
    QTemporaryDir outside;
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/chosen");
    QDir().mkpath(root);
    // Gives the destination a link that leads out of it, so a path can leave the folder without
    // containing any "..".
    QFile::link(outside.path(), root + QStringLiteral("/out"));
    QFile keep(root + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();

    // Says what goes wrong in a case: the name alone, the name as a folder path, more data than
    // announced, or a destination that disappears.
    enum Step { Plain, Folder, ExtraBytes, FolderGone };
    const struct {
        const char* what;
        Step step;
        QString name;
    } cases[] = {
        {"dot-dot", Plain, QStringLiteral("..")},
        {"control", Plain, QStringLiteral("a\x01" "b")},
        {"folder dot-dot", Folder, QStringLiteral("../x")},
        {"folder nested dot-dot", Folder, QStringLiteral("a/../../x")},
        {"folder symlink out", Folder, QStringLiteral("out/x")},
        {"extra bytes", ExtraBytes, QStringLiteral("keep.txt")},
        {"folder gone", FolderGone, QStringLiteral("g.txt")},
    };
    for (const auto& c : cases) {
        // The disappearing folder is separate from root, so the same checks on root hold for every
        // case.
        const QString destination = c.step == FolderGone ? dir.path() + QStringLiteral("/gone") : root;
        QDir().mkpath(destination);
        Running run({entry(c.name, 4)}, destination);
        // Removed only after the set has started with it, so the loss is met when the file is
        // written and not when the destination is set.
        if (c.step == FolderGone)
            QDir(destination).removeRecursively();
        if (c.step == Folder)
            run.set->willStartDownloadNextFile(true, {root + u'/' + c.name}, 4);
        else
            run.set->willStartDownloadNextFile(false, {}, 4);
        // With 4 bytes announced, 5 are too many and 3 too few. Even a name that is accepted
        // therefore ends in an error, and its partial file has to go.
        run.set->didReceiveFileData(c.step == ExtraBytes ? QByteArray("12345") : QByteArray("123"));
        run.set->didFinishDownloadCurrentFile();
        ASSERT_TRUE(run.waitStopped()) << c.what;
        EXPECT_TRUE(run.parent.stops.front()) << c.what;
        // All cases share root, so the listing must be the same after each one; a leftover would
        // be reported under the case that made it.
        EXPECT_EQ(entriesOf(root), (QStringList{"keep.txt", "out"})) << c.what;
        EXPECT_TRUE(entriesOf(outside.path()).isEmpty()) << c.what;
        EXPECT_EQ(readAll(root + QStringLiteral("/keep.txt")), QByteArray("mine")) << c.what;
    }
}

TEST(KMSFileSetDownloader, PlainTransfersKeepTheLastComponentAndFolderTransfersTheirPath)
{
    QTemporaryDir dir;
    // The first entry goes as a plain file and keeps just "x" of "/etc/x". The second goes as part
    // of a folder and keeps "top/sub/y".
    Running run({entry(QStringLiteral("/etc/x"), 2), entry(QStringLiteral("top/sub/y"), 1)}, dir.path());
    run.sendFile("ab");
    // The paths are matched to the entries by position. The first is empty because that file has
    // already arrived, and the second is the target of the file now starting, whose folders do not
    // exist yet.
    run.set->willStartDownloadNextFile(true, {QString(), dir.path() + QStringLiteral("/top/sub/y")}, 1);
    run.set->didReceiveFileData("c");
    run.set->didFinishDownloadCurrentFile();
    ASSERT_TRUE(run.waitStopped());
    EXPECT_EQ(run.parent.stops, std::vector<platform::ErrorPtr>{nullptr});
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/x")), QByteArray("ab"));
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/top/sub/y")), QByteArray("c"));
}
