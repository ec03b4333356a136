// The drag-out download against the simulated phone's file server on
// 127.0.0.1: byte-exact files, the duplicate table, repeated fetches, unknown
// lengths, replace safety and refused addresses and names, and the phone's
// answer cut anywhere.
#include "DiskFaults.h"
#include "FileTransferDoubles.h"
#include "PhoneFileServer.h"
#include "QtTestUtil.h"
#include "SocketCuts.h"
#include "StreamCuts.h"

#include "file_transfer/mirroring/PSSFileSetDownloader.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace fttest;

namespace {

// Runs PSSFileSetDownloader against HTTP servers on the loopback address and checks the drop
// folder, the popup's recorded calls and the way the set ended. The fixture's run() builds a set,
// answers its duplicate questions from a script and spins the event loop until this parent has
// recorded a stop. A recorded null error is a normal end, while an empty list means that the set
// has not ended. Fixture members live through a whole test, so a test that runs several sets must
// clear the stops first, or the wait would return at once on the old one.
struct Parent : ZROperatorParent {
    std::vector<platform::ErrorPtr> stops;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override { stops.push_back(e); }
};

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // The step of 13 is odd, so 256 bytes pass before the sequence repeats; seed 1 gives 1, 14,
    // 27.
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(seed + i * 13);
    return b;
}

// A missing file gives a text that no test expects, so it cannot be mistaken for an empty or an
// old file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An existing file is truncated, which lets a loop put "old" back before each case. The folder
// must already exist.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The phone, a drop folder and a set over Wi-Fi to 127.0.0.1.
struct DragOut : ::testing::Test {
    phonesim::PhoneFileServer server;
    // Held by pointer so that a test with several cases can swap in a fresh folder; the old one is
    // deleted with its contents.
    std::unique_ptr<QTemporaryDir> drop = std::make_unique<QTemporaryDir>();
    RecordingPopupRegistry popups;
    Parent parent;
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    // The duplicate popup's scripted answers, one list per question.
    QList<QStringList> answers;
    // Both the number of questions asked and the index of the next script in answers, so a test
    // that sets new answers also sets this to 0.
    int questions = 0;
    QList<qint64> askedNumbers;
    QStringList askedNames;
    // Declared after the popups and the parent, so the set is destroyed before the objects it was
    // given pointers to.
    std::shared_ptr<PSSFileSetDownloader> set;
    int passedOver = 0;
    quint16 serverPort = 0; // another server's, when not 0

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a server.
        ASSERT_TRUE(server.listen());
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        // Counts the notifications sent for files that were passed over. The centre is shared by
        // the whole process and the lambda uses this fixture, so TearDown must remove the observer
        // before the fixture goes.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("setCurrentIndex"), [this](const platform::Notification&) { ++passedOver; });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Without a url the entry points at path on the fixture's server. With one, path is ignored,
    // which is how tests name foreign addresses or other servers.
    std::shared_ptr<IDCFileInfo> entry(const QString& name, const QString& path, qint64 size, const QString& url = {})
    {
        auto e = std::make_shared<IDCFileInfo>();
        e->setFileName(name);
        e->setFileSize(size);
        e->setHttpUrl(url.isEmpty() ? server.url(path) : url);
        return e;
    }

    // Returns after the set has stopped, or right after the start when waitForTheEnd is false. A
    // short stallMs turns a silent server into a quick failure.
    void run(const IDCFileInfoList& files, bool selectionPopup = true, int stallMs = 30000, bool waitForTheEnd = true,
             quint16 phonePort = 0)
    {
        PSSDownloadOptions options;
        // The argument wins over serverPort, and that over the fixture's own server. The port has
        // to match the entries' addresses, because the set refuses others.
        options.phoneHttpPort = phonePort ? phonePort : serverPort ? serverPort : server.port();
        options.stallTimeoutMs = stallMs;
        set = std::make_shared<PSSFileSetDownloader>(
            files, &popups,
            [this](qint64 number, const QString& name, ZRDoublicateFileTrasferDownloadPopupControllerDelegate* d) {
                askedNumbers << number;
                askedNames << name;
                // A question beyond the scripted ones is answered with "cancel", so an unexpected
                // question ends the set instead of leaving it waiting.
                const QStringList script = answers.value(questions++, {QStringLiteral("cancel")});
                // The words are applied in order before the callback returns, so {"all", "keep"}
                // sets apply-to-all first and then makes the choice it covers.
                for (const QString& a : script) {
                    if (a == "replace") d->replaceFile();
                    else if (a == "notcopy") d->noCopyAFile();
                    else if (a == "keep") d->keepBothFile();
                    else if (a == "all") d->applyAllFiles();
                    else if (a == "skip") d->skipThisFile();
                    else d->cancelAllFiles();
                }
            },
            options);
        set->setConnectionInfo(info);
        set->setIsSupportSelectionPopup(selectionPopup);
        set->setDestinationDirectory(drop->path());
        // The parent has to be in place before start, since it is where the end of the set is
        // recorded.
        set->setParentOperator(&parent);
        set->start();
        if (waitForTheEnd)
            ASSERT_TRUE(vqtest::spinUntil([&] { return !parent.stops.empty(); }, 8000));
    }
    QString at(const QString& name) const { return drop->filePath(name); }
    // Hidden files are listed too, so a leftover temporary file fails the comparison.
    QStringList entries() const { return QDir(drop->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

TEST_F(DragOut, ThreeFilesArriveByteExactWithPopupReports)
{
    const QByteArray a = pattern(70000, 1), b = pattern(1, 2), c = pattern(300000, 3);
    server.setBody("/a", a);
    server.setBody("/b", b);
    server.setBody("/c", c);
    run({entry("a.bin", "/a", a.size()), entry("b.txt", "/b", b.size()), entry("c.jpg", "/c", c.size())});
    // A null error is the successful end.
    EXPECT_EQ(parent.stops.front(), nullptr);
    EXPECT_EQ(readAll(at("a.bin")), a);
    EXPECT_EQ(readAll(at("b.txt")), b);
    EXPECT_EQ(readAll(at("c.jpg")), c);
    EXPECT_EQ(popups.targetFolder, QDir(drop->path()).dirName());
    const QStringList& calls = popups.popup->calls;
    EXPECT_EQ(calls.first(), "saved:" + drop->path());
    // One "next" for each file, as none of them needed a second attempt.
    EXPECT_EQ(calls.count("next"), 3);
    EXPECT_EQ(calls.last(), "finished:1");
    EXPECT_EQ(questions, 0);
}

TEST_F(DragOut, ReplaceLowersTheCountAndTheNextFileNeedsNoQuestion)
{
    writeFile(at("a.bin"), "old");
    server.setBody("/a", "new contents");
    server.setBody("/b", "second");
    answers = {{"replace"}};
    run({entry("a.bin", "/a", 12), entry("b.bin", "/b", 6)});
    EXPECT_EQ(askedNumbers, QList<qint64>{1});
    // The question carries the name that the new file would get if both were kept.
    EXPECT_EQ(askedNames, QStringList{"a(1).bin"});
    // One name collided, and replacing it brought the count from 1 down to 0.
    EXPECT_EQ(set->number(), 0);
    EXPECT_EQ(readAll(at("a.bin")), "new contents");
    EXPECT_EQ(readAll(at("b.bin")), "second");
    EXPECT_EQ(entries(), (QStringList{"a.bin", "b.bin"})); // no hidden leftover
}

TEST_F(DragOut, KeepBothWithApplyToAllAsksOnce)
{
    for (const char* n : {"x.txt", "y.txt", "z.txt"}) {
        writeFile(at(n), "old");
        server.setBody(QStringLiteral("/") + n, QByteArray("new ") + n);
    }
    answers = {{"all", "keep"}};
    run({entry("x.txt", "/x.txt", 9), entry("y.txt", "/y.txt", 9), entry("z.txt", "/z.txt", 9)});
    EXPECT_EQ(questions, 1);
    // The question gives the number of collisions in the whole set, not only the current one.
    EXPECT_EQ(askedNumbers, QList<qint64>{3});
    EXPECT_EQ(readAll(at("x(1).txt")), "new x.txt");
    EXPECT_EQ(readAll(at("z(1).txt")), "new z.txt");
    // Keeping both leaves the old file untouched beside the numbered copy.
    EXPECT_EQ(readAll(at("y.txt")), "old");
}

TEST_F(DragOut, ChoicesThatLeaveFilesOut)
{
    struct Case {
        const char* name;
        QStringList answer;
        bool firstCollides;
        QByteArray expectedA; // of the colliding first file
        bool secondFetched;
        int passedOver;
    };
    const Case cases[] = {
        // Skip on the last entry ends the set, leaving the old file.
        {"skip last", {"skip"}, false, "old", false, 0},
        {"cancel all first", {"cancel"}, true, "old", false, 0},
        {"not copy first", {"notcopy"}, true, "old", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drop = std::make_unique<QTemporaryDir>();
        parent.stops.clear();
        questions = 0;
        passedOver = 0;
        // The collision is placed on the first or the second entry. With "skip last" a.bin is
        // fetched without a question and b.bin raises it.
        const QString clash = c.firstCollides ? "a.bin" : "b.bin";
        writeFile(at(clash), "old");
        server.setBody("/a", "AAAA");
        server.setBody("/b", "BBBB");
        answers = {c.answer};
        run({entry("a.bin", "/a", 4), entry("b.bin", "/b", 4)});
        // Leaving files out is the user's choice, so each of these sets ends without an error.
        EXPECT_EQ(parent.stops.front(), nullptr);
        EXPECT_EQ(readAll(at(clash)), c.expectedA);
        // When b.bin is the colliding file it exists from the start, so its presence would say
        // nothing about a fetch.
        if (c.firstCollides) {
            EXPECT_EQ(QFile::exists(at("b.bin")), c.secondFetched);
        }
        EXPECT_EQ(passedOver, c.passedOver);
        EXPECT_EQ(questions, 1);
    }
}

TEST_F(DragOut, EarlyClosingServerGetsFourRequestsThenTheSetGoesOn)
{
    phonesim::PhoneFileServer::Route shortRoute;
    shortRoute.bodies = {"half"};
    // Four bytes are sent where 100 are announced, so each answer ends too early.
    shortRoute.announcedLength = 100;
    server.setRoute("/a", shortRoute);
    server.setBody("/b", "whole");
    run({entry("a.bin", "/a", 100), entry("b.bin", "/b", 5)});
    // The first request and three repeats, after which the file is given up.
    EXPECT_EQ(server.count("GET", "/a"), 4);
    EXPECT_FALSE(QFile::exists(at("a.bin")));
    EXPECT_EQ(readAll(at("b.bin")), "whole");
    // A file given up after its repeats does not fail the set, unlike the cases in
    // FailuresStopTheSetAndKeepWhatWasThere.
    EXPECT_EQ(parent.stops.front(), nullptr);
    EXPECT_EQ(popups.popup->calls.count("next"), 5); // four attempts of a, then b
}

TEST_F(DragOut, UnknownSizesAreTakenFromTheAnswerOrTheBodysEnd)
{
    phonesim::PhoneFileServer::Route noLength;
    noLength.bodies = {"streamed to the end"};
    // With no length in the answer, only the close of the connection marks the end of the body.
    noLength.getWithoutLength = true;
    server.setRoute("/n", noLength);
    server.setBody("/l", "length from GET");
    // -1: the HEAD gave no length; 0: the HEAD got no answer.
    run({entry("n.txt", "/n", -1), entry("l.txt", "/l", 0)});
    EXPECT_EQ(parent.stops.front(), nullptr);
    EXPECT_EQ(readAll(at("n.txt")), "streamed to the end");
    // The entry's size of 0 must not be taken as the real one: all 15 bytes of the body are
    // expected.
    EXPECT_EQ(readAll(at("l.txt")), "length from GET");
}

TEST_F(DragOut, TheFilesAnswerCutAnywhereArrivesWhole)
{
    const std::string body = pattern(900, 5).toStdString();
    streamcuts::Conversation answer;
    answer.add("HTTP/1.1 200 OK\r\nContent-Length: 900\r\nConnection: close\r\n\r\n");
    answer.add(body.substr(0, 512)).add(body.substr(512));
    // The lambda runs one whole download for each way of cutting the answer and sums it up as
    // text, which must be the same each time.
    streamcuts::expectSameOutcome(answer, "ended without error, 900 bytes alike", [&](const auto& pieces) {
        streamcuts::CutHttpServer phone([&](const std::string&) { return std::vector<std::string>(pieces.begin(), pieces.end()); }, 3);
        const QString base = QString::fromStdString(phone.base());
        drop = std::make_unique<QTemporaryDir>();
        parent.stops.clear();
        // The server's port is passed on, as the set would refuse an address with a port other
        // than the phone's.
        run({entry("cut.bin", {}, 900, base + "/cut.bin")}, true, 30000, true, QUrl(base).port());
        const QByteArray kept = readAll(at("cut.bin"));
        // A set that never stopped counts as an error here, so a timeout cannot pass for success.
        return std::string(parent.stops.empty() || parent.stops.front() ? "ended with an error, " : "ended without error, ")
            + std::to_string(kept.size()) + " bytes " + (kept.toStdString() == body ? "alike" : "unlike");
    });
}

TEST_F(DragOut, FailuresStopTheSetAndKeepWhatWasThere)
{
    struct Case {
        const char* name;
        std::function<void(phonesim::PhoneFileServer&)> route;
        QString url; // empty: the server's own
        qint64 size;
    };
    // The host is right and only the port differs from the phone's.
    const QString foreignPort = QStringLiteral("http://127.0.0.1:1/a");
    const Case cases[] = {
        {"more bytes than measured", [](auto& s) { s.setBody("/a", "far too long"); }, {}, 3},
        {"missing file", [](auto&) {}, {}, 3},
        {"stalled", [](auto& s) {
             phonesim::PhoneFileServer::Route r;
             r.bodies = {"abcdef"};
             // Two of six bytes arrive and then nothing, so only the stall timeout can end this
             // download.
             r.stallAfterBytes = 2;
             s.setRoute("/a", r);
         }, {}, 6},
        {"foreign port", [](auto& s) { s.setBody("/a", "abc"); }, foreignPort, 3},
        {"foreign host", [](auto& s) { s.setBody("/a", "abc"); }, "http://127.0.0.2:%1/a", 3},
        {"https scheme", [](auto& s) { s.setBody("/a", "abc"); }, "https://127.0.0.1:%1/a", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent.stops.clear();
        popups.popup->calls.clear();
        writeFile(at("a.bin"), "old");
        c.route(server);
        // The real port is filled in for the host and scheme cases, so that the host or the scheme
        // is the only thing wrong with the address.
        const QString url = c.url.contains("%1") ? c.url.arg(server.port()) : c.url;
        // The old file is to be replaced each time, so a failed download has to leave it as it
        // was.
        answers = {{"replace"}};
        questions = 0;
        // 300 ms without data is enough to count as a stall, which keeps the stalled case short.
        run({entry("a.bin", "/a", c.size, url)}, true, 300);
        ASSERT_NE(parent.stops.front(), nullptr);
        EXPECT_TRUE(popups.popup->calls.filter("fail:").size() == 1);
        EXPECT_EQ(readAll(at("a.bin")), "old");
        // Neither a partial file nor a hidden one may stay beside the old file.
        EXPECT_EQ(entries(), QStringList{"a.bin"});
    }
}

// A file that stopped is held by its set until the next pass, not by the
// queued call that goes on with the set: an application ending first destroys
// that call with its event queue locked, and the file's network manager,
// freed there, would wait on the same lock for ever.
TEST_F(DragOut, AStoppedFileIsHeldByItsSetNotByTheQueuedCall)
{
    server.setBody("/a", pattern(10, 1));
    // Does not wait for the end, because the test has to step in while the file is still in
    // progress.
    run({entry("a.bin", "/a", 10)}, true, 30000, false);
    ASSERT_TRUE(vqtest::spinUntil([&] { return set->currentFileDownloader() != nullptr; }, 8000));
    // A weak pointer, so that the test itself does not keep the file alive.
    const std::weak_ptr<PSSFileDownloader> child = set->currentFileDownloader();
    ASSERT_FALSE(child.expired());
    // Reports the stop by hand. The temporary from lock() keeps the file alive until the call has
    // returned.
    set->childOperatorDidStopWithError(child.lock().get(), nullptr);
    // The event loop has not run since the report, so the queued call is still pending when the
    // set goes.
    set.reset();
    EXPECT_TRUE(child.expired()) << "the queued call holds the stopped file";
}

TEST_F(DragOut, NamesLeavingTheDropFolderAreRefused)
{
    server.setBody("/a", "abc");
    run({entry("../escape.txt", "/a", 3)});
    ASSERT_NE(parent.stops.front(), nullptr);
    EXPECT_EQ(parent.stops.front()->domain, PSSFileSetDownloaderErrorDomain);
    // The name would have led to the folder that holds the drop folder.
    EXPECT_FALSE(QFile::exists(QFileInfo(drop->path()).dir().filePath("escape.txt")));
    // The name is refused before anything is requested from the phone.
    EXPECT_EQ(server.count("GET", "/a"), 0);
}

TEST_F(DragOut, CancelFromThePopupRemovesThePartialFile)
{
    phonesim::PhoneFileServer::Route r;
    r.bodies = {"abcdef"};
    r.stallAfterBytes = 3;
    server.setRoute("/a", r);
    PSSDownloadOptions options;
    options.phoneHttpPort = server.port();
    // No duplicate callback is given; the drop folder is empty, so no question can come up.
    set = std::make_shared<PSSFileSetDownloader>(IDCFileInfoList{entry("a.bin", "/a", 6)}, &popups, nullptr, options);
    set->setConnectionInfo(info);
    set->setDestinationDirectory(drop->path());
    set->setParentOperator(&parent);
    set->start();
    // Waits until the three bytes sent have been counted, so the cancel meets a download that is
    // really under way.
    ASSERT_TRUE(vqtest::spinUntil([&] { return set->currentFileDownloader() && set->currentFileDownloader()->downloadedBytes() == 3; }));
    set->fileTransferPopupControllerDidCancelByUser();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !parent.stops.empty(); }));
    // A cancel by the user is a normal end, and the popup is told "finished" just as after a
    // success.
    EXPECT_EQ(parent.stops.front(), nullptr);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(popups.popup->calls.last(), "finished:1");
}

// An outside server on the other end: python3's http.server on a free loopback port.
TEST_F(DragOut, FetchesFromPythonsHttpServer)
{
    QTemporaryDir served;
    const QByteArray photo = pattern(150000, 9);
    writeFile(served.filePath("photo.jpg"), photo);
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The probe is closed at the end of this block,
        // so that python can bind the same port.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess python;
    python.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1", "--directory",
                             served.path()});
    if (!python.waitForStarted(5000))
        GTEST_SKIP() << "python3 is not available";
    // A started process is not yet a listening one, so connections are tried until one succeeds.
    const bool listening = vqtest::spinUntil(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        },
        20000);
    ASSERT_TRUE(listening) << "python's server did not listen";
    PSSDownloadOptions options;
    options.phoneHttpPort = port;
    const QString url = QStringLiteral("http://127.0.0.1:%1/photo.jpg").arg(port);
    set = std::make_shared<PSSFileSetDownloader>(IDCFileInfoList{entry("photo.jpg", {}, photo.size(), url)}, &popups,
                                                 nullptr, options);
    set->setConnectionInfo(info);
    set->setDestinationDirectory(drop->path());
    set->setParentOperator(&parent);
    set->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !parent.stops.empty(); }, 8000));
    // The server is stopped only after the set has ended, so that it cannot cut the download
    // short.
    python.kill();
    python.waitForFinished(3000);
    EXPECT_EQ(parent.stops.front(), nullptr);
    EXPECT_EQ(readAll(at("photo.jpg")), photo);
}

} // namespace

// A disk that is full, refuses the folder or fails, at each open, write, sync,
// close and rename of a dragged file, fresh or replacing one: the file arrives
// whole, or the set fails with the popup told, the replaced file keeps its old
// content and nothing partial stays.
TEST_F(DragOut, AFailingDiskLeavesTheFileWholeOrTheOldOneAndSaysSo)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    const QByteArray bytes = pattern(70000, 5);
    // The phone on a thread of its own: only the test thread's calls fail.
    QThread phoneThread;
    QObject onPhoneThread;
    onPhoneThread.moveToThread(&phoneThread);
    phoneThread.start();
    std::unique_ptr<phonesim::PhoneFileServer> phone;
    // The server is created inside the call so that its sockets belong to the phone's thread. The
    // blocking call returns only after listen(), which makes the port safe to read from here.
    QMetaObject::invokeMethod(&onPhoneThread, [&] {
        phone = std::make_unique<phonesim::PhoneFileServer>();
        phone->setBody("/a", bytes);
        phone->listen();
    }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(phone && phone->port());
    // From here on run() takes this port instead of that of the fixture's server.
    serverPort = phone->port();
    const QString url = phone->url("/a");
    int failures = 0;
    for (const bool replacing : {false, true}) {
        disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
            SCOPED_TRACE(disk_faults::describe(fault) + (replacing ? ", replacing" : ""));
            drop = std::make_unique<QTemporaryDir>();
            if (replacing)
                writeFile(at("a.bin"), "old");
            parent.stops.clear();
            popups.popup->calls.clear();
            answers = {{"replace"}};
            questions = 0;
            bool struck;
            {
                // Faults apply only inside this block, so writing the old file and the checks
                // below work on a healthy disk.
                disk_faults::Scope scope(fault);
                run({entry("a.bin", "/a", bytes.size(), url)}, true, 2000);
                struck = scope.struck();
            }
            // run() has already reported the timeout. There is no stop to look at, and front() on
            // an empty vector is undefined.
            if (parent.stops.empty())
                return struck;
            if (parent.stops.front()) {
                ++failures;
                EXPECT_EQ(popups.popup->calls.filter("fail:").size(), 1);
                // A fresh download that failed must leave the folder empty; a replacing one must
                // leave just the old file.
                EXPECT_EQ(entries(), replacing ? QStringList{"a.bin"} : QStringList{});
                if (replacing)
                    EXPECT_EQ(readAll(at("a.bin")), "old");
            } else {
                const QByteArray arrived = readAll(at("a.bin"));
                // Compared as a bool with a message of sizes, so a mismatch does not print 70000
                // bytes.
                EXPECT_TRUE(arrived == bytes) << "a.bin holds " << arrived.size() << " of " << bytes.size()
                                              << " bytes, and the set ended without an error";
                EXPECT_EQ(entries(), QStringList{"a.bin"});
            }
            // Tells the caller whether the fault was really reached during this run.
            return struck;
        }, {disk_faults::Call::Close}, {disk_faults::Call::Rename});
    }
    // At least one fault must have failed a set, otherwise the failure checks above never ran.
    EXPECT_GT(failures, 0);
    // The server has to be destroyed on the thread it lives in, and before quit(): without a
    // running event loop this blocking call would never return.
    QMetaObject::invokeMethod(&onPhoneThread, [&] { phone.reset(); }, Qt::BlockingQueuedConnection);
    phoneThread.quit();
    // A QThread must have finished before its object is destroyed.
    phoneThread.wait();
}
